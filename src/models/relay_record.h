#pragma once
// The relay account record, pellow-balance-auth.json in the local product folder.
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

namespace corvane {

std::optional<std::filesystem::path> pellow_auth_path();

// The record as stored, or null when the file is missing or cannot be read or parsed.
nlohmann::json read_pellow_auth();

// What the page may see: the record without its tokens; {"authorized":false} when there
// is no usable record.
nlohmann::json read_pellow_auth_public();

}  // namespace corvane
