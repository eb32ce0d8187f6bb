#pragma once
// Unpacking the built-in skills archive (ZIP) with the program's ZIP name rules, stricter on
// `..`: any `..` component skips the entry. The entry count and the unpacked bytes are bounded.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/common/result.h"
#include "lib/common/zip_names.h"

namespace corvane::models {

inline constexpr std::string_view kSkillsArchiveBadText = "内置 Skills 压缩包内容异常";

struct UnpackLimits {
  std::size_t max_entries = 10000;
  std::uint64_t max_bytes = 512ull * 1024 * 1024;
};

// The relative path a skills entry may be written to ("a/b/c", separators normalised, empty
// and "." segments dropped), with `folder` set for names ending in a separator; none when the
// entry must be skipped.
std::optional<EntryPath> safe_entry_path(std::string_view raw_name);

// Unpacks every safe entry into `destination` (which must exist). Failures: the system's text
// for a file step, the ZIP reader's text, or kSkillsArchiveBadText past a limit; what was
// unpacked so far stays.
Status unpack_skills_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                             const UnpackLimits& limits);

}  // namespace corvane::models
