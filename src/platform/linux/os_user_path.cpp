// No registry here: the user Path is changed through the program's PowerShell scripts.
#include "platform/user_path.h"

namespace corvane::platform {

bool user_path_in_registry() { return false; }

Result<UserPathValue> read_user_path(const std::string&) { return fail("这个系统没有用户 Path 注册表"); }

Status write_user_path(const std::string&, const UserPathValue&) { return fail("这个系统没有用户 Path 注册表"); }

}  // namespace corvane::platform
