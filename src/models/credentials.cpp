#include "models/credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "lib/common/files.h"
#include "platform/os.h"

namespace corvane::models {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using Key = std::array<unsigned char, kKeySize>;

std::string error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string base64_encode(const std::vector<unsigned char>& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool base64_decode(std::string_view text, std::vector<unsigned char>& out) {
  if (text.empty() || text.size() % 4 != 0) return false;
  out.assign(text.size() / 4 * 3, 0);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  std::size_t len = static_cast<std::size_t>(n);
  if (text.back() == '=') --len;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --len;
  out.resize(len);
  return true;
}

// Reads the key file. None when it does not exist; an error when it exists but cannot be used.
Result<std::optional<Key>> load_key(const fs::path& path) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec || st.type() == fs::file_type::not_found) {
    if (!ec || ec == std::errc::no_such_file_or_directory) return std::optional<Key>{};
    return fail(std::string(kKeyUnreadableText) + path.string() + "（" + ec.message() + "）");
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(std::string(kKeyUnreadableText) + path.string() + "（" + error_text(errno) + "）");
  Key key{};
  std::array<unsigned char, kKeySize + 1> buf{};
  std::size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(std::string(kKeyUnreadableText) + path.string() + "（" + error_text(err) + "）");
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != kKeySize) return fail(std::string(kKeyDamagedText) + path.string());
  std::memcpy(key.data(), buf.data(), kKeySize);
  return std::optional<Key>{key};
}

// Makes a key when none exists. The new key is written to a private temporary file and
// linked into place, so two writers never both win and a reader never sees half a key.
Result<Key> load_or_create_key() {
  auto path = credential_key_path();
  if (!path) return fail(path.error());
  auto existing = load_key(*path);
  if (!existing) return fail(existing.error());
  if (existing->has_value()) return **existing;

  if (auto ec = create_private_folders(path->parent_path())) return fail(std::string(kKeyCreateText) + ec.message());
  ::chmod(path->parent_path().c_str(), 0700);

  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return fail(std::string(kKeyCreateText) + "随机数不可用");
  std::string tmpl = (path->parent_path() / ".credentials.key.XXXXXX").string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return fail(std::string(kKeyCreateText) + error_text(errno));
  ::fchmod(fd, 0600);
  std::size_t put = 0;
  while (put < key.size()) {
    ssize_t n = ::write(fd, key.data() + put, key.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      ::unlink(name.data());
      return fail(std::string(kKeyCreateText) + error_text(err));
    }
    put += static_cast<std::size_t>(n);
  }
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) {
    ::unlink(name.data());
    return fail(std::string(kKeyCreateText) + error_text(errno));
  }
  int linked = ::link(name.data(), path->c_str());
  int link_err = errno;
  ::unlink(name.data());
  if (linked != 0 && (link_err == EPERM || link_err == EOPNOTSUPP || link_err == ENOSYS)) {
    // A file system without hard links: create the key file exclusively in place.
    int out = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out >= 0) {
      bool written = ::write(out, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(out) == 0;
      int err = errno;
      ::close(out);
      if (!written) {
        ::unlink(path->c_str());
        return fail(std::string(kKeyCreateText) + error_text(err));
      }
      linked = 0;
    } else {
      link_err = errno;
    }
  }
  if (linked != 0 && link_err != EEXIST) return fail(std::string(kKeyCreateText) + error_text(link_err));
  // Either ours or one that another writer placed first: read back what is there.
  auto placed = load_key(*path);
  if (!placed) return fail(placed.error());
  if (!placed->has_value()) return fail(std::string(kKeyCreateText) + path->string());
  return **placed;
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* aad() { return reinterpret_cast<const unsigned char*>(kSecretMark.data()); }

std::optional<std::string> encrypt(const Key& key, std::string_view plain) {
  std::vector<unsigned char> out(kNonceSize + plain.size() + kTagSize);
  if (RAND_bytes(out.data(), kNonceSize) != 1) return std::nullopt;
  CipherCtx c;
  int len = 0;
  if (c.ctx == nullptr || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), out.data()) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &len, aad(), static_cast<int>(kSecretMark.size())) != 1 ||
      EVP_EncryptUpdate(c.ctx, out.data() + kNonceSize, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, out.data() + kNonceSize + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + kNonceSize + plain.size()) != 1)
    return std::nullopt;
  return std::string(kSecretMark) + base64_encode(out);
}

std::string decrypt(const Key& key, std::string_view stored) {
  std::vector<unsigned char> raw;
  if (!base64_decode(stored.substr(kSecretMark.size()), raw) || raw.size() < kNonceSize + kTagSize) return {};
  std::size_t clen = raw.size() - kNonceSize - kTagSize;
  std::string plain(clen, '\0');
  CipherCtx c;
  int len = 0;
  if (c.ctx == nullptr || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), raw.data()) != 1 ||
      EVP_DecryptUpdate(c.ctx, nullptr, &len, aad(), static_cast<int>(kSecretMark.size())) != 1 ||
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, raw.data() + kNonceSize,
                        static_cast<int>(clen)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, raw.data() + kNonceSize + clen) != 1)
    return {};
  int tail = 0;
  if (EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) != 1) return {};
  return plain;
}

}  // namespace

Result<fs::path> credential_key_path() {
  auto appdata = platform::env("APPDATA");
  if (!appdata || appdata->empty()) return fail(std::string(kKeyLocationText));
  fs::path base(*appdata);
  if (!base.is_absolute()) return fail(std::string(kKeyLocationText));
  return base / "Corvane" / "keys" / "credentials.key";
}

bool is_protected(std::string_view stored) { return stored.starts_with(kSecretMark); }

Result<std::string> protect_secret(std::string_view plain) {
  if (plain.empty()) return std::string();
  auto key = load_or_create_key();
  if (!key) return fail(key.error());
  auto sealed = encrypt(*key, plain);
  if (!sealed) return fail(std::string(kProtectFailedText));
  return std::move(*sealed);
}

Result<std::string> reveal_secret_checked(std::string_view stored) {
  if (!is_protected(stored)) return std::string(stored);
  auto path = credential_key_path();
  if (!path) return std::string();
  auto key = load_key(*path);
  if (!key) return fail(key.error());
  if (!key->has_value()) return std::string();
  return decrypt(**key, stored);
}

std::string reveal_secret(std::string_view stored) {
  auto r = reveal_secret_checked(stored);
  return r ? std::move(*r) : std::string();
}

Status check_credential_key() {
  auto path = credential_key_path();
  if (!path) return {};
  auto key = load_key(*path);
  if (!key) return fail(key.error());
  return {};
}

Status protect_fields(nlohmann::json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return {};
  for (auto k : keys) {
    auto it = object.find(k);
    if (it == object.end() || !it->is_string()) continue;
    const auto& text = it->get_ref<const std::string&>();
    if (text.empty() || is_protected(text)) continue;
    auto sealed = protect_secret(text);
    if (!sealed) return fail(sealed.error());
    *it = std::move(*sealed);
  }
  return {};
}

Status reveal_fields(nlohmann::json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return {};
  for (auto k : keys) {
    auto it = object.find(k);
    if (it == object.end() || !it->is_string()) continue;
    auto plain = reveal_secret_checked(it->get_ref<const std::string&>());
    if (!plain) return fail(plain.error());
    *it = std::move(*plain);
  }
  return {};
}

Status protect_provider_credentials(nlohmann::json& provider) {
  return protect_fields(provider, {"apiKey", "authToken"});
}

Status reveal_provider_credentials(nlohmann::json& provider) {
  return reveal_fields(provider, {"apiKey", "authToken"});
}

}  // namespace corvane::models
