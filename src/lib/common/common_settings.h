#pragma once
// Settings of shared helpers (HTTP client, runner, downloads), with production values.
#include <string>

namespace corvane {

struct CommonSettings {
};

}  // namespace corvane
