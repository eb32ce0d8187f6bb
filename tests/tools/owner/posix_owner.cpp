/*
 * Changes a path's owner with chown, leaving its group alone; a refused change comes back as
 * false.
 */
#include <unistd.h>

#include "tools/file_owner.h"

namespace corvane::tools::test {

bool give_to_other_account(const std::filesystem::path& path) {
  return ::chown(path.c_str(), 65534, static_cast<gid_t>(-1)) == 0;
}

bool take_back(const std::filesystem::path& path) { return ::chown(path.c_str(), ::geteuid(), static_cast<gid_t>(-1)) == 0; }

}  // namespace corvane::tools::test
