#pragma once
// Claude Code's skills (profile/.claude/skills): installing the built-in set from its verified
// archive, importing skills from a folder, and the status of the built-in set.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane::models {

// The built-in skill names, in the order of the status's `names`.
const std::vector<std::string>& builtin_skill_names();

// home joined with ".claude/skills".
std::filesystem::path skills_target(const std::filesystem::path& home);

bool has_skill_md(const std::filesystem::path& folder, const std::string& name);
std::vector<std::string> installed_skill_names(const std::vector<std::string>& expected,
                                               const std::filesystem::path& target);

// Downloads (or reuses) the verified archive and unpacks it into the work folder's `extracted`.
Result<std::filesystem::path> fetch_builtin_skills();

// Copies every skill found under `source` into `target`; the sorted names.
Result<std::vector<std::string>> collect_skills_from_folder(const std::filesystem::path& source,
                                                            const std::filesystem::path& target);

// The import (`source` none or empty: the built-in set); a SkillsImportResult.
Result<nlohmann::json> import_skills_work(const std::optional<std::string>& source);

// A SkillsStatus.
Result<nlohmann::json> read_skills_status();

}  // namespace corvane::models
