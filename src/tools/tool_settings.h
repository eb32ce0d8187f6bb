#pragma once
// Settings of tool detection, releases and self-update, with production values.
#include <string>

namespace corvane {

struct ToolSettings {
};

}  // namespace corvane
