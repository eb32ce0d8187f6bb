// The program's own start: the desktop of this build and the embedded front end.
// Kept apart from app.cpp so that tests and corvane-invoke link without either.
#include <iostream>

#include "context/asset_table.h"
#include "lib/app.h"
#include "lib/test_settings.h"
#include "platform/desktop_factory.h"

namespace corvane {
namespace {

// Whether this is a test build of the program (CORVANE_TEST_BUILD, src/CMakeLists.txt): only a
// test build takes the test-only environment; the shipped program never reads it.
#ifdef CORVANE_TEST_BUILD
constexpr bool kTestBuild = true;
#else
constexpr bool kTestBuild = false;
#endif

}  // namespace

int run() {
  // Where the desktop needs it, this process only watches over the program, started again as
  // its child, and ends as that child ended.
  if (auto ended = platform::supervise_program()) return *ended;
  // A driven test run may point the services at local servers; nothing has started yet.
  if (auto applied = kTestBuild ? apply_test_settings_from_environment() : Status{}; !applied) {
    std::cerr << "Corvane setup failed: " << applied.error() << std::endl;
    return 101;
  }
  auto desktop = platform::make_desktop();
  if (!desktop) {
    std::cerr << "error while running Corvane: " << desktop.error() << std::endl;
    return 101;
  }
  return run_with(*desktop.value(), context::embedded_asset_table());
}

}  // namespace corvane
