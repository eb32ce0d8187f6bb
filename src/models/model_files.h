#pragma once
// File steps shared by the model configuration and Claude Code's settings: reading a whole
// UTF-8 file, replacing a file atomically through its `json.tmp` sibling, sorted JSON text.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "lib/common/result.h"

namespace corvane::models {

// The whole file as UTF-8 text; the system's error text, or the invalid-data text when the
// bytes are not UTF-8.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Whether something exists at the path: false only when it is absent; any other failure to
// look is an error (so an unreadable file is never taken for a missing one).
Result<bool> path_exists(const std::filesystem::path& path);

// The sibling that takes the new content before it replaces the file ("x.json" -> "x.json.tmp").
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Writes the bytes to the temporary sibling, flushes them and renames the sibling over the
// file in one step; the old file is never deleted first, so a reader sees the old or the new
// content and nothing in between. A new file gets `new_file_mode`; an existing file keeps its
// mode. On failure the old file is untouched and the sibling stays where it is.
Status replace_file_atomically(const std::filesystem::path& path, const std::string& bytes,
                               unsigned new_file_mode = 0600);

// One JSON value of any type; the parser's error text on failure. A leading byte-order mark is
// not skipped: it fails like any other stray byte.
Result<nlohmann::json> parse_json_text(const std::string& text);

// Pretty JSON, two spaces, keys sorted at every level, no final line feed; the serialiser's
// text on failure.
Result<std::string> sorted_pretty_json(const nlohmann::json& value);

}  // namespace corvane::models
