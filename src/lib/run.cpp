// The program's own start: the desktop of this build and the embedded front end.
// Kept apart from app.cpp so that tests and corvane-invoke link without either.
#include <iostream>

#include "context/asset_table.h"
#include "lib/app.h"
#include "lib/test_settings.h"
#include "platform/desktop_factory.h"

namespace corvane {

int run() {
  // A driven test run may point the services at local servers; nothing has started yet.
  if (auto applied = apply_test_settings_from_environment(); !applied) {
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
