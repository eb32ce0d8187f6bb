#pragma once
// The relay account record, pellow-balance-auth.json in the local product folder: the
// relay's last good balance reply for the authorized grant, completed by the program. Its
// grantToken and accessToken are stored protected (models/credentials.h).
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane {

// LOCALAPPDATA/Corvane/pellow-balance-auth.json; relative (Corvane/…) when LOCALAPPDATA is unset.
std::filesystem::path pellow_auth_path();

// The stored record with its tokens in plain form, or {"authorized":false} when there is
// no file, it cannot be read, it is not JSON or not an object. Never fails.
nlohmann::json read_pellow_auth();

// Completes the relay's balance reply (authorized, providerType, currency, rechargeUrl,
// savedAt), writes it with its tokens protected, and answers it with the tokens plain.
Result<nlohmann::json> save_pellow_auth(nlohmann::json reply);

// The value without accessToken and grantToken (when it is an object).
nlohmann::json strip_auth_tokens(nlohmann::json value);

// The failure form shown to the page: {"authorized":false,"message":…,"ok":false}.
nlohmann::json pellow_auth_failure(const std::string& message);

// What the page may see of the stored record (read_pellow_auth without its tokens).
nlohmann::json read_pellow_auth_public();

// The grant of a record: its grantToken when that is a JSON string.
std::optional<std::string> grant_of(const nlohmann::json& record);

// Deletes the record file; answers the deletion's error text. A missing file is no error.
Status delete_pellow_auth();

}  // namespace corvane
