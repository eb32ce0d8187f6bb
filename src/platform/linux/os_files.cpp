#include <sys/stat.h>

#include <cerrno>

#include "lib/common/io_error.h"
#include "platform/os.h"

namespace corvane::platform {

Status make_executable(const std::filesystem::path& program) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return fail(io_error_text(errno));
  if (::chmod(program.c_str(), (st.st_mode & 07777) | S_IXUSR) != 0) return fail(io_error_text(errno));
  return {};
}

}  // namespace corvane::platform
