#include "platform/crypto.h"

#include <climits>

#include "base/text.h"

namespace corvane::platform {

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  const auto digest = hash.finish();
  if (!digest) return {};
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size()));
}

bool aes_gcm_sizes_fit(std::string_view key, std::string_view nonce, std::size_t text_size) {
  return key.size() == kAesGcmKeySize && nonce.size() == kAesGcmNonceSize && text_size < INT_MAX;
}

}  // namespace corvane::platform
