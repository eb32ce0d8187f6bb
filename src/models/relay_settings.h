#pragma once
// Settings of the Pellow relay account and the balance alert, with production values.
#include <string>

namespace corvane {

struct RelaySettings {
  std::string relay_host = CORVANE_RELAY_HOST;  // the same value the web build uses
};

}  // namespace corvane
