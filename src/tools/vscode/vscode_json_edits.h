#pragma once
// The in-memory edits of VS Code's JSON files: text in, the new text (or the refusal) out.
// Nothing here touches the disk, so the edits can be exercised on any input.
#include <optional>
#include <string>
#include <string_view>

#include "lib/common/result.h"

namespace corvane::tools::vscode {

// settings.json with the three user settings (none: the file does not exist yet).
Result<std::string> settings_with_vscode_keys(const std::optional<std::string>& text);

// argv.json with the display language zh-cn (none: the file does not exist yet); none in the
// answer when `locale` already holds zh-cn and nothing is to be written.
Result<std::optional<std::string>> argv_with_chinese_locale(const std::optional<std::string>& text);

// The .obsolete text without the key `key`, compact with sorted keys; none when the text is
// no JSON object (the file is then left alone); an error when it cannot be serialised.
Result<std::optional<std::string>> obsolete_without_key(std::string_view text, std::string_view key);

}  // namespace corvane::tools::vscode
