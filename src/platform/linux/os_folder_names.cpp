// Folder names here: any name but "." and ".." stands as written.
#include "platform/folder_names.h"

namespace corvane::platform {

Result<std::filesystem::path> folder_as_made(const std::filesystem::path& folder) { return folder; }

}  // namespace corvane::platform
