#include "models/skills_archive.h"

#include "lib/common/zip_reader.h"
#include "lib/common/zip_unpack.h"

namespace corvane::models {

std::optional<EntryPath> safe_entry_path(std::string_view raw) { return corvane::safe_entry_path(raw, ParentSteps::Refuse); }

Status unpack_skills_archive(const std::filesystem::path& archive_path, const std::filesystem::path& destination,
                             const UnpackLimits& limits) {
  auto archive = ZipReader::open_file(archive_path);
  if (!archive) return fail(archive.error());
  UnpackRules rules;
  rules.parents = ParentSteps::Refuse;
  rules.max_entries = limits.max_entries;
  rules.max_bytes = limits.max_bytes;
  rules.limit_text = std::string(kSkillsArchiveBadText);
  return unpack_zip(*archive, destination, rules);
}

}  // namespace corvane::models
