#pragma once
// The program's rules for turning a stored ZIP entry name into a place under the folder it is
// unpacked into. `/` and `\` both separate; an entry is skipped when its name holds a NUL,
// starts at a root (a leading separator), has a component holding `:` (a drive such as `C:`
// anywhere in the name, or an alternate data stream), or climbs above its start with `..`.
// Empty and `.` components have no effect.
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

enum class ParentSteps {
  ResolveInside,  // `a/../b` is `b`; only a climb above the start skips the entry
  Refuse,         // any `..` component skips the entry
};

struct EntryPath {
  std::string relative;  // components joined with '/', never empty
  bool folder = false;   // the stored name ended with a separator
};

std::optional<EntryPath> safe_entry_path(std::string_view stored, ParentSteps parents = ParentSteps::ResolveInside);

// The path without its first component (an archive's top folder); none when nothing remains.
std::optional<EntryPath> without_top_folder(const EntryPath& path);

}  // namespace corvane
