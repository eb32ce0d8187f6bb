#pragma once
// The log an elevated Claude Desktop script writes its outcome into. It lives in a fresh
// folder with an unpredictable name that only this account can use, and is created before the
// script starts, so no other process can put a link to a protected file in its place ahead of
// time; the script writes only into a plain file in a plain folder, and the program reads it
// without following links and removes the folder afterwards.
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/common/result.h"

namespace corvane {

struct ElevatedLog {
  std::filesystem::path folder;
  std::filesystem::path file;
};

// A fresh private folder in the temporary folder holding the empty file `file_name`.
Result<ElevatedLog> create_elevated_log(std::string_view file_name);

// The log's text; empty when it is missing, a link, not a regular file or unreadable.
std::string read_elevated_log(const ElevatedLog& log);

// Removes the log's folder with everything in it (failures ignored).
void remove_elevated_log(const ElevatedLog& log);

}  // namespace corvane
