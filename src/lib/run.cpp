// The program's own start: the desktop of this build and the embedded front end.
// Kept apart from app.cpp so that tests and corvane-invoke link without either.
#include <iostream>

#include "context/asset_table.h"
#include "lib/app.h"
#include "platform/desktop_factory.h"

namespace corvane {

int run() {
  auto desktop = platform::make_desktop();
  if (!desktop) {
    std::cerr << "error while running Corvane: " << desktop.error() << std::endl;
    return 101;
  }
  return run_with(*desktop.value(), context::embedded_asset_table());
}

}  // namespace corvane
