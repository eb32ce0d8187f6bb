#include "support/user_folders.h"

#include <optional>

#include "support/temp_env.h"

namespace corvane::testing {

bool finds_user_folder_without_variables(platform::KnownFolder folder) {
  TempEnv env;
  for (const char* name : {"USERPROFILE", "HOME", "APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    env.set(name, std::nullopt);
  }
  return platform::known_folder(folder).has_value();
}

}  // namespace corvane::testing
