#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "named_mutex_holder.h"
#include "platform/os.h"
#include "support/file_mode.h"

namespace corvane::testing {
namespace fs = std::filesystem;

struct NamedMutexHolder::Held {
  int fd = -1;
};

NamedMutexHolder::NamedMutexHolder(const std::string& name, bool foreign) : held_(std::make_unique<Held>()) {
  std::string safe;
  for (char c : name) safe += (c == '\\' || c == '/') ? '_' : c;
  fs::path dir = fs::temp_directory_path();
  if (auto runtime = platform::env("XDG_RUNTIME_DIR"); runtime && fs::path(*runtime).is_absolute()) dir = *runtime;
  const fs::path file = dir / (".corvane-mutex-" + safe);
  held_->fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  holding_ = held_->fd >= 0 && ::flock(held_->fd, LOCK_EX) == 0;
  if (holding_ && foreign) {
    file_ = file;
    holding_ = give_to_another_account(file);
  }
}

NamedMutexHolder::~NamedMutexHolder() {
  if (held_->fd >= 0) ::close(held_->fd);
  if (!file_.empty()) {
    std::error_code ec;
    fs::remove(file_, ec);
  }
}

}  // namespace corvane::testing
