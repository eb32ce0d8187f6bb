#pragma once
// File steps shared by the model configuration and Claude Code's settings: reading a whole
// UTF-8 file, replacing it through its `json.tmp` sibling, sorted JSON text.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "lib/common/files.h"
#include "lib/common/result.h"

namespace corvane::models {

// The whole file as UTF-8 text; none when it is missing; the system's error text, or the
// invalid-data text when the bytes are not UTF-8.
Result<std::optional<std::string>> read_utf8_file(const std::filesystem::path& path);

// Replaces a JSON file of the model configuration or Claude Code's settings through its
// `json.tmp` sibling ("x.json" -> "x.json.tmp"); it holds credentials, so group and other
// bits are dropped and a new file is 0600. On failure the old file is untouched.
Status replace_json_file(const std::filesystem::path& path, const std::string& bytes);

// One JSON value of any type; the parser's error text on failure. A leading byte-order mark is
// not skipped: it fails like any other stray byte.
Result<nlohmann::json> parse_json_text(const std::string& text);

// Pretty JSON, two spaces, keys sorted at every level, no final line feed; the serialiser's
// text on failure.
Result<std::string> sorted_pretty_json(const nlohmann::json& value);

}  // namespace corvane::models
