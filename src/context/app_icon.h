#pragma once
#include <cstdint>

namespace corvane::context {

// The 16 x 16 window icon, 1,024 bytes of RGBA, rows top to bottom.
const std::uint8_t* app_icon_rgba16();

}  // namespace corvane::context
