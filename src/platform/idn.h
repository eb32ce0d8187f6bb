#pragma once
// The system's international domain names: one label to its ASCII (Punycode) form under
// UTS #46, non-transitional, NFC input (libidn2 here, the system's own conversion on Windows).
#include <optional>
#include <string>

namespace corvane::platform {

// "例子" → "xn--fsqu00a"; none when the label is not a valid domain label.
std::optional<std::string> idn_label_to_ascii(const std::string& utf8_label);

}  // namespace corvane::platform
