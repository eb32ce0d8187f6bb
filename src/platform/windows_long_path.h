#pragma once
// The extended-length form of a Windows path, as text, so the rule reads the same wherever it
// runs: the form the Windows file calls of the platform layer pass to the system for a path
// that the ordinary form cannot name (Microsoft's "Maximum Path Length Limitation" and
// "Naming Files, Paths, and Namespaces").
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::platform {

// The longest path the ordinary form names for every call: MAX_PATH (260) less the NUL, less
// the 8.3 name (12) that CreateDirectoryW keeps room for in a folder's path.
inline constexpr std::size_t kShortPathLimit = 260 - 12 - 1;

// `path` in the form the system takes past kShortPathLimit characters. An absolute path
// (C:\… or C:/…, \\server\share\…) longer than that, once normalised, becomes \\?\C:\… or
// \\?\UNC\server\share\…; the system then parses nothing, so the normalisation it would
// otherwise do is done here first, naming the same entry: '/' becomes '\', repeated separators
// become one, "." goes and ".." takes back a name (never the drive or the share), a name ending
// in a single dot loses it, and the last name (without a separator after it) loses its
// trailing dots and blanks. Everything else is returned as it is: a short path, one already in
// the \\?\ or device (\\.\) form, and relative ones (x\y, \x, C:x), which the extended form
// cannot express.
std::wstring extended_length_path(std::wstring_view path);

}  // namespace corvane::platform
