#pragma once
// The system's cryptography: random bytes, SHA-256 and AES-256-GCM (OpenSSL here, CNG on Windows),
// and the data protection of the signed-in user where the system has one (DPAPI on Windows).
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// Fills `out` from the system's random source; false when it has none.
bool random_bytes(void* out, std::size_t size);

using Sha256Digest = std::array<unsigned char, 32>;

// SHA-256 over pieces fed one after another.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  // The digest of everything fed so far; none when the system could not compute it.
  std::optional<Sha256Digest> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Lowercase hexadecimal SHA-256 of the bytes (empty when the system could not compute it).
std::string sha256_hex(std::string_view bytes);

constexpr std::size_t kAesGcmKeySize = 32;
constexpr std::size_t kAesGcmNonceSize = 12;
constexpr std::size_t kAesGcmTagSize = 16;

// AES-256-GCM: the ciphertext followed by the 16-byte tag, or none when the key or nonce has
// the wrong size or the system fails.
std::optional<std::string> aes_gcm_seal(std::string_view key, std::string_view nonce, std::string_view aad,
                                        std::string_view plain);
// The plain text, or none when the tag does not match (or the sizes are wrong).
std::optional<std::string> aes_gcm_open(std::string_view key, std::string_view nonce, std::string_view aad,
                                        std::string_view sealed);

// Whether a key, a nonce and a text of `text_size` bytes are what both AES-GCM forms take: the
// exact key and nonce sizes, and a length the system's calls can count.
bool aes_gcm_sizes_fit(std::string_view key, std::string_view nonce, std::size_t text_size);

// Whether the system protects data for the signed-in user: on Windows the data protection API
// (CryptProtectData for the current user: only this account, on this machine or through its
// roaming credentials, reads it back, and a copy of the profile's files alone does not); none
// here, where the program keeps a key file of its own.
bool user_protection_available();
// The protected form of `plain`, bound to the user and to `entropy` (a purpose text that another
// program's data cannot share); none where the system has no such protection or it fails.
std::optional<std::string> protect_for_user(std::string_view plain, std::string_view entropy);
// The plain text again; none when the data is damaged, of another user or of another purpose.
std::optional<std::string> unprotect_for_user(std::string_view sealed, std::string_view entropy);

}  // namespace corvane::platform
