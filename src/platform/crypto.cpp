#include "platform/crypto.h"

#include "lib/common/text.h"

namespace corvane::platform {

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  const auto digest = hash.finish();
  if (!digest) return {};
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size()));
}

}  // namespace corvane::platform
