#pragma once
// Settings of the Chinese localisation run, with production values.
#include <chrono>
#include <filesystem>

namespace corvane {

struct LocalizationSettings {
  // The elevated script is waited for in these steps; a progress report follows a step once
  // this much time has passed since the last one.
  std::chrono::milliseconds wait_step{500};
  std::chrono::milliseconds report_interval{2000};
  // From this elapsed time on, every report asks the user to keep the log.
  std::chrono::seconds long_run_note{1800};
  // Root of the development fallback for the localisation scripts (debug and test builds
  // only); empty means the project folder the build was made from.
  std::filesystem::path dev_root;
};

}  // namespace corvane
