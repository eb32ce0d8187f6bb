#pragma once
// Holds a system-wide named mutex (such as "Global\\ClaudeDesktopZhCn-Installer") the way
// another running task would, for as long as the holder lives: here the lock file in the
// runtime folder locked through an open file of its own, on Windows the named mutex owned by
// a thread of its own. One form for each build (named_mutex_holder_posix.cpp, _windows.cpp).
#include <filesystem>
#include <memory>
#include <string>

namespace corvane::testing {

class NamedMutexHolder {
 public:
  // With `foreign`, held as another account's would be: this account may not open it (Windows:
  // an access list that admits nobody; here the lock file given to another account, where this
  // process may give files away, else not holding).
  explicit NamedMutexHolder(const std::string& name, bool foreign = false);
  ~NamedMutexHolder();
  NamedMutexHolder(const NamedMutexHolder&) = delete;
  NamedMutexHolder& operator=(const NamedMutexHolder&) = delete;

  // Whether the mutex was taken.
  bool holding() const { return holding_; }

 private:
  struct Held;
  std::unique_ptr<Held> held_;
  bool holding_ = false;
  std::filesystem::path file_;  // a lock file given away, removed at the end (POSIX)
};

}  // namespace corvane::testing
