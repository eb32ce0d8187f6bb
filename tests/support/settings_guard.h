#pragma once
// Saves the program's settings when made and puts every part back when it goes, so a test
// (or a fixture) may change any field without restoring it by hand.
#include "lib/common/settings.h"

namespace corvane::testing {

class SettingsGuard {
 public:
  SettingsGuard() : saved_(settings()) {}
  ~SettingsGuard() { settings() = saved_; }
  SettingsGuard(const SettingsGuard&) = delete;
  SettingsGuard& operator=(const SettingsGuard&) = delete;

 private:
  Settings saved_;
};

}  // namespace corvane::testing
