#pragma once
// The program's rules for turning a stored ZIP entry name into a place under the folder it is
// unpacked into. `/` and `\` both separate; an entry is skipped when its name holds a NUL,
// starts at a root (a leading separator), has a component holding `:` (a drive such as `C:`
// anywhere in the name, or an alternate data stream), has a component Windows would not keep
// as stored (`windows_keeps_name`), or climbs above its start with `..`. Empty and `.`
// components have no effect. The same rules hold in every build, so an archive unpacks to the
// same files everywhere.
#include <map>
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

// Whether Windows makes a file or folder of exactly this name ("Naming Files, Paths, and
// Namespaces"): none of < > " | ? * or a control character, no trailing dot or blank (Windows
// drops them: "a." would become "a"), and no device name: CON, PRN, AUX, NUL, COM1–COM9,
// LPT1–LPT9 (also with ¹ ² ³), CONIN$, CONOUT$, in any ASCII case, alone or before an
// extension, blanks before the dot ignored ("nul .txt").
bool windows_keeps_name(std::string_view component);

// The spellings an unpack has met: a path that equals an earlier one but for ASCII case at any
// level ("Docs/a" after "docs/b", "README" after "readme") is not admitted, since Windows
// would put both in one place; the same path again is.
class NameCases {
 public:
  bool admit(const std::string& relative);

 private:
  std::map<std::string, std::string> spelled_;  // folded prefix → its first spelling
};

}  // namespace corvane
