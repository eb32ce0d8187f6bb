#include "platform/desktop.h"

#include "platform/os.h"

namespace corvane::platform {

Result<std::filesystem::path> Desktop::resource_dir() { return current_executable_dir(); }

}  // namespace corvane::platform
