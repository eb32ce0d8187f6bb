#pragma once
// Windows' rules for the names in a path, as text, so the rules are the same wherever they
// run: the device names no file or folder can take, and what the system makes of a name
// ending in dots or blanks. The Windows form of `folder_as_made` (folder_names.h) asks them.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// The first name of `path` that is a reserved device name (CON, PRN, AUX, NUL, COM1–9,
// LPT1–9, CONIN$, CONOUT$, in any case, also with an extension or trailing blanks, as
// "con.txt" or "NUL "), or none. Microsoft's "Naming Files, Paths, and Namespaces".
std::optional<std::string> windows_reserved_name(std::string_view path);

// The path as Windows stores it (Microsoft's "File path formats on Windows systems", the
// trimming step of normalisation): a name ending in a single dot loses it, and where the
// path does not end in a separator its last name loses all its trailing dots and blanks.
// "C:\tools." is made as C:\tools. Separators are kept as they were.
std::string windows_trimmed_path(std::string_view path);

}  // namespace corvane::platform
