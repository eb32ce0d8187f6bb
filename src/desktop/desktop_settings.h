#pragma once
// Settings of Claude Desktop and the local gateway, with production values.
#include <string>

namespace corvane {

struct DesktopSettings {
};

}  // namespace corvane
