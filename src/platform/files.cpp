#include "platform/files.h"

// What a file handle does whatever the system: each form closes its own kind of handle.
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

}  // namespace corvane::platform
