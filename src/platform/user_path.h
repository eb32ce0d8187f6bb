#pragma once
// The current user's persistent Path as Windows keeps it: the value `Path` of a key under
// HKEY_CURRENT_USER (the program's is "Environment"; tests name a key of their own). The value
// is read raw, so %VAR% entries stay unexpanded, and written back with its own kind.
#include <string>

#include "base/result.h"

namespace corvane::platform {

struct UserPathValue {
  std::string text;         // UTF-8; "" when the value is missing
  bool expandable = true;   // REG_EXPAND_SZ (also for a missing value); false: REG_SZ
  bool operator==(const UserPathValue&) const = default;
};

// Whether this system keeps the user's Path itself (Windows). Where it does not, the program
// changes the Path through its PowerShell scripts and the calls below fail.
bool user_path_in_registry();

// The value of `key`'s Path. A missing key or value reads as {"", expandable}; a value of
// another kind than text fails.
Result<UserPathValue> read_user_path(const std::string& key);

// Writes `key`'s Path (the key created when missing) with the value's kind, then tells every
// top-level window of the change: WM_SETTINGCHANGE with "Environment" through
// SendMessageTimeoutW (a hung window is skipped). Fails with the system's text.
Status write_user_path(const std::string& key, const UserPathValue& value);

}  // namespace corvane::platform
