#pragma once
// The model configuration file (LOCALAPPDATA/Corvane/model-config.json): the page's snapshot of
// its providers, kept as an opaque JSON object with the providers' keys protected at rest.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "lib/common/operation_result.h"
#include "lib/common/result.h"

namespace corvane::models {

// LOCALAPPDATA joined with Corvane/model-config.json (relative when LOCALAPPDATA is unset).
std::filesystem::path model_config_path();

// The file's JSON value with every provider's credentials in plain text; {} when there is no
// file. A file that exists but cannot be read or parsed gives the error text.
Result<nlohmann::json> read_model_config_file();

// Protects the credentials and replaces the file atomically. A snapshot that is not an object
// fails with "模型配置数据格式不正确" and writes nothing.
Result<OperationResult> save_model_config_file(nlohmann::json snapshot);

// The provider records of a snapshot: every element of the three lists and the three active
// entries. Applies `protect` or `reveal` to each.
Status protect_snapshot_credentials(nlohmann::json& snapshot);
Status reveal_snapshot_credentials(nlohmann::json& snapshot);

}  // namespace corvane::models
