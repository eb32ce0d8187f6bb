#include <unistd.h>

#include "support/file_mode.h"

namespace corvane::testing {

namespace {
constexpr uid_t kOther = 65534;  // nobody
}

bool gives_other_owners() { return ::geteuid() == 0; }

bool give_to_another_account(const std::filesystem::path& path, bool link_itself) {
  if (!gives_other_owners()) return false;
  const int rc = link_itself ? ::lchown(path.c_str(), kOther, static_cast<gid_t>(-1))
                             : ::chown(path.c_str(), kOther, static_cast<gid_t>(-1));
  return rc == 0;
}

bool take_back_from_another_account(const std::filesystem::path& path) {
  return gives_other_owners() && ::chown(path.c_str(), ::geteuid(), static_cast<gid_t>(-1)) == 0;
}

}  // namespace corvane::testing
