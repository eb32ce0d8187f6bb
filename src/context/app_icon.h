#pragma once
#include <cstdint>
#include <span>

#include "platform/desktop.h"

namespace corvane::context {

using platform::IconImage;

// The 16 x 16 window icon, 1,024 bytes of RGBA, rows top to bottom.
const std::uint8_t* app_icon_rgba16();

// Every size of the icon group, smallest first: 16, 24, 32, 48, 64, 128 and 256 pixels. The
// 16-pixel image is the window icon above, pixel for pixel.
std::span<const IconImage> app_icon_group();

}  // namespace corvane::context
