#include "models/credentials.h"

#include <array>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/common/path_utf8.h"
#include "lib/common/files.h"
#include "lib/common/text.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/os.h"

namespace corvane::models {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using Key = std::array<unsigned char, kKeySize>;

std::string error_text(const std::error_code& ec) { return platform::system_error_text(ec.value()); }

std::string key_view(const Key& key) { return std::string(reinterpret_cast<const char*>(key.data()), key.size()); }

// Reads the key file. None when it does not exist; an error when it exists but cannot be used.
Result<std::optional<Key>> load_key(const fs::path& path) {
  std::error_code ec;
  if (platform::entry_kind(path, ec) == platform::EntryKind::missing && !ec) return std::optional<Key>{};
  if (ec) return fail(std::string(kKeyUnreadableText) + path_utf8(path) + "（" + error_text(ec) + "）");
  platform::File file = platform::open_file(path, {platform::OpenMode::read, false}, ec);
  if (ec) return fail(std::string(kKeyUnreadableText) + path_utf8(path) + "（" + error_text(ec) + "）");
  Key key{};
  std::array<unsigned char, kKeySize + 1> buf{};
  std::size_t got = 0;
  while (got < buf.size()) {
    const std::size_t n = platform::read_some(file, buf.data() + got, buf.size() - got, ec);
    if (ec) return fail(std::string(kKeyUnreadableText) + path_utf8(path) + "（" + error_text(ec) + "）");
    if (n == 0) break;
    got += n;
  }
  if (got != kKeySize) return fail(std::string(kKeyDamagedText) + path_utf8(path));
  std::memcpy(key.data(), buf.data(), kKeySize);
  return std::optional<Key>{key};
}

std::string hex_name(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (!platform::random_bytes(raw.data(), raw.size())) return {};
  return hex_lower(raw);
}

// Makes a key when none exists. The new key is written to a private temporary file and
// linked into place, so two writers never both win and a reader never sees half a key.
Result<Key> load_or_create_key() {
  auto path = credential_key_path();
  if (!path) return fail(path.error());
  auto existing = load_key(*path);
  if (!existing) return fail(existing.error());
  if (existing->has_value()) return **existing;

  const fs::path folder = path->parent_path();
  if (auto ec = create_private_folders(folder)) return fail(std::string(kKeyCreateText) + error_text(ec));
  (void)platform::set_permissions(folder, 0700);

  Key key{};
  if (!platform::random_bytes(key.data(), key.size())) return fail(std::string(kKeyCreateText) + "随机数不可用");
  const std::string bytes = key_view(key);
  fs::path name;
  platform::File file;
  std::error_code ec;
  for (int attempt = 0; attempt < 8 && !file.is_open(); ++attempt) {
    const std::string suffix = hex_name(6);
    if (suffix.empty()) return fail(std::string(kKeyCreateText) + "随机数不可用");
    name = folder / utf8_path(".credentials.key." + suffix);
    file = platform::open_file(name, {platform::OpenMode::create_new, false, 0600}, ec);
    if (ec && !platform::is_already_there(ec)) break;
  }
  if (!file.is_open()) return fail(std::string(kKeyCreateText) + error_text(ec));
  ec = platform::write_all(file, bytes);
  if (!ec) ec = platform::flush_to_disk(file);
  file.close();
  if (ec) {
    (void)platform::remove_file(name);
    return fail(std::string(kKeyCreateText) + error_text(ec));
  }
  std::error_code link_err = platform::hard_link(name, *path);
  (void)platform::remove_file(name);
  if (link_err && platform::links_unsupported(link_err)) {
    // A file system without hard links: create the key file exclusively in place.
    platform::File out = platform::open_file(*path, {platform::OpenMode::create_new, false, 0600}, link_err);
    if (!link_err) {
      std::error_code err = platform::write_all(out, bytes);
      if (!err) err = platform::flush_to_disk(out);
      out.close();
      if (err) {
        (void)platform::remove_file(*path);
        return fail(std::string(kKeyCreateText) + error_text(err));
      }
    }
  }
  if (link_err && !platform::is_already_there(link_err)) {
    return fail(std::string(kKeyCreateText) + error_text(link_err));
  }
  // Either ours or one that another writer placed first: read back what is there.
  auto placed = load_key(*path);
  if (!placed) return fail(placed.error());
  if (!placed->has_value()) return fail(std::string(kKeyCreateText) + path_utf8(*path));
  return **placed;
}

std::optional<std::string> encrypt(const Key& key, std::string_view plain) {
  std::string nonce(kNonceSize, '\0');
  if (!platform::random_bytes(nonce.data(), nonce.size())) return std::nullopt;
  auto sealed = platform::aes_gcm_seal(key_view(key), nonce, kSecretMark, plain);
  if (!sealed) return std::nullopt;
  return std::string(kSecretMark) + base64_encode(nonce + *sealed);
}

std::string decrypt(const Key& key, std::string_view stored) {
  std::string raw;
  if (!base64_decode(stored.substr(kSecretMark.size()), raw) || raw.size() < kNonceSize + kTagSize) return {};
  auto plain = platform::aes_gcm_open(key_view(key), std::string_view(raw).substr(0, kNonceSize), kSecretMark,
                                      std::string_view(raw).substr(kNonceSize));
  return plain ? *plain : std::string();
}

// The older form's value under the key file; "" when it cannot be unprotected; an error when the
// key file exists but cannot be read.
Result<std::string> reveal_key_file_form(std::string_view stored) {
  auto path = credential_key_path();
  if (!path) return std::string();
  auto key = load_key(*path);
  if (!key) return fail(key.error());
  if (!key->has_value()) return std::string();
  return decrypt(**key, stored);
}

// Whether a stored value is of the form this system writes (DPAPI where it protects data for
// the user, else the key file's).
bool is_current_form(std::string_view stored) {
  return stored.starts_with(platform::user_protection_available() ? kUserSecretMark : kSecretMark);
}

}  // namespace

Result<fs::path> credential_key_path() {
  auto appdata = platform::env("APPDATA");
  if (!appdata || appdata->empty()) return fail(std::string(kKeyLocationText));
  const fs::path base = utf8_path(*appdata);
  if (!base.is_absolute()) return fail(std::string(kKeyLocationText));
  return base / "Corvane" / "keys" / "credentials.key";
}

bool is_protected(std::string_view stored) {
  return stored.starts_with(kSecretMark) || stored.starts_with(kUserSecretMark);
}

Result<std::string> protect_secret(std::string_view plain) {
  if (plain.empty()) return std::string();
  if (platform::user_protection_available()) {
    auto sealed = platform::protect_for_user(plain, kUserSecretMark);
    if (!sealed) return fail(std::string(kProtectFailedText));
    return std::string(kUserSecretMark) + base64_encode(*sealed);
  }
  auto key = load_or_create_key();
  if (!key) return fail(key.error());
  auto sealed = encrypt(*key, plain);
  if (!sealed) return fail(std::string(kProtectFailedText));
  return std::move(*sealed);
}

Result<std::string> reveal_secret_checked(std::string_view stored) {
  if (!is_protected(stored)) return std::string(stored);
  if (stored.starts_with(kUserSecretMark)) {
    std::string raw;
    if (!base64_decode(stored.substr(kUserSecretMark.size()), raw)) return std::string();
    auto plain = platform::unprotect_for_user(raw, kUserSecretMark);
    return plain ? std::move(*plain) : std::string();
  }
  return reveal_key_file_form(stored);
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
    if (text.empty() || is_current_form(text)) continue;
    std::string plain = text;
    if (is_protected(text)) {
      // A value of the older form is protected anew in the current one when it can be read;
      // one that cannot (its key file gone) is kept as it is.
      auto revealed = reveal_secret_checked(text);
      if (!revealed) return fail(revealed.error());
      if (revealed->empty()) continue;
      plain = std::move(*revealed);
    }
    auto sealed = protect_secret(plain);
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
