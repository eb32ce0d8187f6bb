#include "models/model_files.h"

#include <nlohmann/json.hpp>

#include "lib/common/files.h"
#include "lib/common/json_depth.h"
#include "lib/common/text.h"

namespace corvane::models {
namespace fs = std::filesystem;

Result<std::optional<std::string>> read_utf8_file(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return fail(bytes.error());
  if (*bytes && !valid_utf8(**bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

Status replace_json_file(const fs::path& path, const std::string& bytes) {
  return replace_file(path, bytes, ReplaceOptions{.mode = FileMode::secret, .sibling_suffix = ".tmp"});
}

Result<nlohmann::json> parse_json_text(const std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF"))
    return fail("[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
                "invalid literal; last read: '\xEF'");
  return parse_json_checked(text);
}

Result<std::string> sorted_pretty_json(const nlohmann::json& value) {
  try {
    return value.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace corvane::models
