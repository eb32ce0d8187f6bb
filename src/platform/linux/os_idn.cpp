// International domain names through libidn2.
#include <idn2.h>

#include <cstdlib>
#include <memory>

#include "platform/idn.h"

namespace corvane::platform {

std::optional<std::string> idn_label_to_ascii(const std::string& utf8_label) {
  char* out = nullptr;
  const int rc = idn2_to_ascii_8z(utf8_label.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  std::unique_ptr<char, decltype(&std::free)> owned(out, &std::free);
  if (rc != IDN2_OK || !owned) return std::nullopt;
  return std::string(owned.get());
}

}  // namespace corvane::platform
