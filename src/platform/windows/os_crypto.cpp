// The system's cryptography through CNG (bcrypt), the user's data protection through DPAPI.
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <climits>

#include "platform/crypto.h"

namespace corvane::platform {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

// An algorithm provider, opened once per call site (mingw's bcrypt.h lacks the
// pseudo-handles such as BCRYPT_SHA256_ALG_HANDLE).
struct Provider {
  BCRYPT_ALG_HANDLE handle = nullptr;
  Provider(LPCWSTR algorithm, ULONG flags = 0) {
    if (!succeeded(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, flags))) handle = nullptr;
  }
  ~Provider() {
    if (handle != nullptr) BCryptCloseAlgorithmProvider(handle, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
};

PUCHAR bytes_of(std::string_view s) { return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data())); }

}  // namespace

bool random_bytes(void* out, std::size_t size) {
  auto* bytes = static_cast<PUCHAR>(out);
  while (size > 0) {
    const ULONG piece = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    if (!succeeded(BCryptGenRandom(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    bytes += piece;
    size -= piece;
  }
  return true;
}

struct Sha256::State {
  Provider provider{BCRYPT_SHA256_ALGORITHM};
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ok = state_->provider.handle != nullptr &&
               succeeded(BCryptCreateHash(state_->provider.handle, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
}

void Sha256::update(std::string_view bytes) {
  while (state_->ok && !bytes.empty()) {
    const ULONG piece = bytes.size() > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(bytes.size());
    state_->ok = succeeded(BCryptHashData(state_->hash, bytes_of(bytes), piece, 0));
    bytes.remove_prefix(piece);
  }
}

std::optional<Sha256Digest> Sha256::finish() {
  Sha256Digest digest{};
  if (!state_->ok || !succeeded(BCryptFinishHash(state_->hash, digest.data(), digest.size(), 0))) return std::nullopt;
  state_->ok = false;
  return digest;
}

namespace {

// An AES key in GCM mode.
struct GcmKey {
  Provider provider{BCRYPT_AES_ALGORITHM};
  BCRYPT_KEY_HANDLE key = nullptr;
  explicit GcmKey(std::string_view secret) {
    if (provider.handle == nullptr ||
        !succeeded(BCryptSetProperty(provider.handle, BCRYPT_CHAINING_MODE,
                                     reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                                     sizeof(BCRYPT_CHAIN_MODE_GCM), 0)) ||
        !succeeded(BCryptGenerateSymmetricKey(provider.handle, &key, nullptr, 0, bytes_of(secret),
                                              static_cast<ULONG>(secret.size()), 0))) {
      key = nullptr;
    }
  }
  ~GcmKey() {
    if (key != nullptr) BCryptDestroyKey(key);
  }
  GcmKey(const GcmKey&) = delete;
  GcmKey& operator=(const GcmKey&) = delete;
};

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO mode_info(std::string_view nonce, std::string_view aad, std::string& tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info{};
  info.cbSize = sizeof info;
  info.dwInfoVersion = BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO_VERSION;
  info.pbNonce = bytes_of(nonce);
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbAuthData = aad.empty() ? nullptr : bytes_of(aad);
  info.cbAuthData = static_cast<ULONG>(aad.size());
  info.pbTag = reinterpret_cast<PUCHAR>(tag.data());
  info.cbTag = static_cast<ULONG>(tag.size());
  return info;
}

}  // namespace

std::optional<std::string> aes_gcm_seal(std::string_view key, std::string_view nonce, std::string_view aad,
                                        std::string_view plain) {
  if (!aes_gcm_sizes_fit(key, nonce, plain.size())) return std::nullopt;
  GcmKey k(key);
  if (k.key == nullptr) return std::nullopt;
  std::string tag(kAesGcmTagSize, '\0');
  auto info = mode_info(nonce, aad, tag);
  std::string out(plain.size(), '\0');
  ULONG written = 0;
  if (!succeeded(BCryptEncrypt(k.key, plain.empty() ? nullptr : bytes_of(plain), static_cast<ULONG>(plain.size()),
                               &info, nullptr, 0, out.empty() ? nullptr : reinterpret_cast<PUCHAR>(out.data()),
                               static_cast<ULONG>(out.size()), &written, 0)) ||
      written != out.size()) {
    return std::nullopt;
  }
  return out + tag;
}

std::optional<std::string> aes_gcm_open(std::string_view key, std::string_view nonce, std::string_view aad,
                                        std::string_view sealed) {
  if (sealed.size() < kAesGcmTagSize || !aes_gcm_sizes_fit(key, nonce, sealed.size())) return std::nullopt;
  GcmKey k(key);
  if (k.key == nullptr) return std::nullopt;
  const std::size_t clen = sealed.size() - kAesGcmTagSize;
  std::string tag(sealed.substr(clen));
  auto info = mode_info(nonce, aad, tag);
  std::string plain(clen, '\0');
  ULONG written = 0;
  if (!succeeded(BCryptDecrypt(k.key, clen == 0 ? nullptr : bytes_of(sealed), static_cast<ULONG>(clen), &info,
                               nullptr, 0, plain.empty() ? nullptr : reinterpret_cast<PUCHAR>(plain.data()),
                               static_cast<ULONG>(plain.size()), &written, 0)) ||
      written != plain.size()) {
    return std::nullopt;
  }
  return plain;
}

namespace {

DATA_BLOB blob_of(std::string_view bytes) {
  return {static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

std::string taken(DATA_BLOB& out) {
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

}  // namespace

bool user_protection_available() { return true; }

// CryptProtectData for the current user (no CRYPTPROTECT_LOCAL_MACHINE), never with a prompt.
std::optional<std::string> protect_for_user(std::string_view plain, std::string_view entropy) {
  if (plain.size() > 0x7FFFFFFF || entropy.size() > 0x7FFFFFFF) return std::nullopt;
  DATA_BLOB in = blob_of(plain);
  DATA_BLOB extra = blob_of(entropy);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"Corvane", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::nullopt;
  }
  return taken(out);
}

std::optional<std::string> unprotect_for_user(std::string_view sealed, std::string_view entropy) {
  if (sealed.empty() || sealed.size() > 0x7FFFFFFF || entropy.size() > 0x7FFFFFFF) return std::nullopt;
  DATA_BLOB in = blob_of(sealed);
  DATA_BLOB extra = blob_of(entropy);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::nullopt;
  }
  return taken(out);
}

}  // namespace corvane::platform
