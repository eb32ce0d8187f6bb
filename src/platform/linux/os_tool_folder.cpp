// Folders for the user's own tools: an existing one of this account loses the write access of
// others (no GUI).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os.h"
#include "platform/tool_folder.h"

namespace corvane::platform {
namespace fs = std::filesystem;

std::optional<std::string> secure_tool_folder(const fs::path& folder, const std::optional<fs::path>& stop_at) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      (void)::fchmod(fd, 0700);  // a failure shows in the check below
    }
    ::close(fd);
  }
  return planted_program_risk(folder, stop_at);
}

bool holds_tool_folder_protection(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::vector<fs::path> program_files_folders() {
  std::vector<fs::path> out;
  for (const char* name : {"ProgramFiles", "ProgramFiles(x86)"}) {
    const auto value = env(name);
    if (value && !value->empty() && fs::path(*value).is_absolute()) out.emplace_back(*value);
  }
  return out;
}

}  // namespace corvane::platform
