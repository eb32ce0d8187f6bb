#pragma once
// Folders that hold the user's own tools, whose programs go onto the user's Path (an install
// root, an npm prefix). Creating one is `create_tool_folder` in platform/os.h.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

// Makes an existing folder for the user's tools safe where it may, then answers why a program
// placed under it could still have been planted by another account (`planted_program_risk` of
// the folder with `stop_at`), or none. On Windows a folder this account owns whose access list
// lets other accounts change it or add to it gets the protected list of
// `user_tool_folder_descriptor` (`tool_folder_tightening` in windows_security.h decides); here
// a folder this account owns with group or other write bits gets mode 0700, as
// `create_tool_folder` makes it. A folder of another account and the folders above are never
// changed. A folder that cannot be examined is not safe.
std::optional<std::string> secure_tool_folder(const std::filesystem::path& folder,
                                              const std::optional<std::filesystem::path>& stop_at);

// Whether `folder` holds the protection a folder for the user's tools is given, so that no
// other account can change what lies below it: on Windows this account's folder with a
// protected access list that lets nobody else change it (`is_tool_folder_descriptor`); here
// this account's own real folder with no access for group or others (mode 0700). A folder
// that cannot be examined holds none.
bool holds_tool_folder_protection(const std::filesystem::path& folder);

// The system's program folders (Program Files and Program Files (x86)), whose contents only
// the administrators may change: on Windows the known folders, read from the system; here the
// variables ProgramFiles and ProgramFiles(x86) when absolute.
std::vector<std::filesystem::path> program_files_folders();

}  // namespace corvane::platform
