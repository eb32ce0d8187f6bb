// The system's cryptography through OpenSSL.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "base/text.h"
#include "platform/crypto.h"

namespace corvane::platform {

bool random_bytes(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    const int piece = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    if (RAND_bytes(bytes, piece) != 1) return false;
    bytes += piece;
    size -= static_cast<std::size_t>(piece);
  }
  return true;
}

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  bool ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  state_->ok = state_->ctx != nullptr && EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->ctx); }

void Sha256::update(std::string_view bytes) {
  if (state_->ok && !bytes.empty()) state_->ok = EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) == 1;
}

std::optional<Sha256Digest> Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) != 1 || length != digest.size()) {
    return std::nullopt;
  }
  state_->ok = false;
  return digest;
}

namespace {

struct Cipher {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~Cipher() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes_of(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

std::optional<std::string> aes_gcm_seal(std::string_view key, std::string_view nonce, std::string_view aad,
                                        std::string_view plain) {
  if (!aes_gcm_sizes_fit(key, nonce, plain.size())) return std::nullopt;
  std::string out(plain.size() + kAesGcmTagSize, '\0');
  Cipher c;
  int len = 0;
  if (c.ctx == nullptr || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kAesGcmNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &len, bytes_of(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(c.ctx, bytes_of(out), &len, bytes_of(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, bytes_of(out) + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kAesGcmTagSize, bytes_of(out) + plain.size()) != 1) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> aes_gcm_open(std::string_view key, std::string_view nonce, std::string_view aad,
                                        std::string_view sealed) {
  if (sealed.size() < kAesGcmTagSize || !aes_gcm_sizes_fit(key, nonce, sealed.size())) return std::nullopt;
  const std::size_t clen = sealed.size() - kAesGcmTagSize;
  std::string plain(clen, '\0');
  std::string tag(sealed.substr(clen));
  Cipher c;
  int len = 0;
  int tail = 0;
  if (c.ctx == nullptr || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kAesGcmNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
      EVP_DecryptUpdate(c.ctx, nullptr, &len, bytes_of(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(c.ctx, bytes_of(plain), &len, bytes_of(sealed), static_cast<int>(clen)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kAesGcmTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, bytes_of(plain) + len, &tail) != 1) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace corvane::platform

namespace corvane::platform {

// No data protection of the user here: the credentials keep their own key file.
bool user_protection_available() { return false; }
std::optional<std::string> protect_for_user(std::string_view, std::string_view) { return std::nullopt; }
std::optional<std::string> unprotect_for_user(std::string_view, std::string_view) { return std::nullopt; }

}  // namespace corvane::platform
