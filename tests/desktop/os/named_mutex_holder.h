#pragma once
// Holds a system-wide named mutex (such as "Global\\ClaudeDesktopZhCn-Installer") the way
// another running task would, for as long as the holder lives: here the lock file in the
// runtime folder locked through an open file of its own, on Windows the named mutex owned by
// a thread of its own. One form for each build (named_mutex_holder_posix.cpp, _windows.cpp).
#include <memory>
#include <string>

namespace corvane::testing {

class NamedMutexHolder {
 public:
  explicit NamedMutexHolder(const std::string& name);
  ~NamedMutexHolder();
  NamedMutexHolder(const NamedMutexHolder&) = delete;
  NamedMutexHolder& operator=(const NamedMutexHolder&) = delete;

  // Whether the mutex was taken.
  bool holding() const { return holding_; }

 private:
  struct Held;
  std::unique_ptr<Held> held_;
  bool holding_ = false;
};

}  // namespace corvane::testing
