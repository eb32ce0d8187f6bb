#pragma once
// Credentials at rest in the program's own files (model-config.json, the relay record, the
// route provider file). Each secret is stored as a marked text so an older plain value still
// reads as itself. Where the system protects data for the user (Windows' DPAPI, see
// platform/crypto.h) a secret is the system's protected form:
//
//   "corvane-secret:v2:" + Base64( CryptProtectData blob for the current user )
//
// Elsewhere it is AES-256-GCM under one random 32-byte key per user:
//
//   "corvane-secret:v1:" + Base64( nonce[12] | ciphertext | tag[16] )
//
// The key lives in its own file, OUTSIDE the configuration folder (LOCALAPPDATA/Corvane), so a
// copied or synced configuration carries no key with it:
//
//   APPDATA/Corvane/keys/credentials.key     (folder mode 0700, file mode 0600)
//
// On Linux APPDATA comes from XDG_CONFIG_HOME (see platform/os.h). A key is made only when no
// key file exists; a key file that exists but cannot be read (or has the wrong size) fails both
// reading and saving, so stored keys are never silently replaced by a new key.
//
// Windows makes no key file. A v1 value written by an earlier version there still reads through
// the key file while it is in place, and is protected anew as v2 the next time its record is
// saved (`protect_fields`); without its key file it reads as "" (the user enters it again). The
// key file itself is left alone: another record may still hold v1 values.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "lib/common/result.h"

namespace corvane::models {

// The mark in front of every protected value.
inline constexpr std::string_view kSecretMark = "corvane-secret:v1:";
// The mark of a value the system protects for the user (DPAPI).
inline constexpr std::string_view kUserSecretMark = "corvane-secret:v2:";

// Where the per-user key lives; fails when APPDATA is not set or not absolute.
Result<std::filesystem::path> credential_key_path();

// True when the text carries the mark (whether or not it can be unprotected).
bool is_protected(std::string_view stored);

// The marked text to store. Creates the key file when none exists. Fails (and nothing plain
// is meant to be written instead) when the key file cannot be read or created.
// The empty text is stored as the empty text (nothing to hide).
Result<std::string> protect_secret(std::string_view plain);

// The plain text of a stored value: an unmarked value is itself; a marked value that cannot
// be unprotected (other key, damaged, no key file) reads as "". Fails only when the key file
// exists but cannot be read.
Result<std::string> reveal_secret_checked(std::string_view stored);

// Like reveal_secret_checked, but every failure reads as "" (for callers that only need
// "no usable credential").
std::string reveal_secret(std::string_view stored);

// Fails with the key-file text when a key file exists but cannot be read; succeeds when there
// is none yet or it reads as a key.
Status check_credential_key();

// In one JSON object, protects / reveals the string values of the named keys (other types,
// missing keys and non-objects are left alone). Protecting a value already in the form this
// system writes keeps it; a readable value of the older form is protected anew.
Status protect_fields(nlohmann::json& object, std::initializer_list<std::string_view> keys);
Status reveal_fields(nlohmann::json& object, std::initializer_list<std::string_view> keys);

// A provider record's credentials: `apiKey` and `authToken`.
Status protect_provider_credentials(nlohmann::json& provider);
Status reveal_provider_credentials(nlohmann::json& provider);

// The texts of the key file's failures (also used by tests).
inline constexpr std::string_view kKeyUnreadableText = "凭据密钥文件无法读取，已停止读写凭据以免丢失已保存的密钥：";
inline constexpr std::string_view kKeyDamagedText = "凭据密钥文件已损坏，已停止读写凭据以免丢失已保存的密钥：";
inline constexpr std::string_view kKeyLocationText = "无法确定凭据密钥的保存位置（APPDATA 未设置）";
inline constexpr std::string_view kKeyCreateText = "无法创建凭据密钥文件：";
inline constexpr std::string_view kProtectFailedText = "凭据加密失败";

}  // namespace corvane::models
