#include "platform/files.h"

// What the files seam does whatever the system: each form closes its own kind of handle, and
// folders are made through each form's make_folder.
namespace corvane::platform {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    native_ = other.release();
  }
  return *this;
}

File::~File() { close(); }

std::intptr_t File::release() {
  const std::intptr_t n = native_;
  native_ = kNone;
  return n;
}

std::error_code create_private_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return {};
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto parent = create_private_folders(folder.parent_path())) return parent;
  }
  if (auto made = make_folder(folder, 0700); made && !is_already_there(made)) return made;
  if (!std::filesystem::is_directory(folder, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace corvane::platform
