#include "context/app_icon.h"

#include <array>

namespace corvane::context {
namespace {

// A rounded teal square with a light ring: drawn once, kept for the process.
std::array<std::uint8_t, 16 * 16 * 4> draw() {
  std::array<std::uint8_t, 16 * 16 * 4> px{};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int dx = x * 2 - 15;
      const int dy = y * 2 - 15;
      const int d2 = dx * dx + dy * dy;
      const bool corner = (x < 2 || x > 13) && (y < 2 || y > 13);
      std::uint8_t* p = &px[static_cast<std::size_t>((y * 16 + x) * 4)];
      if (corner) continue;  // transparent
      const bool ring = d2 >= 64 && d2 <= 110;
      p[0] = ring ? 0xF2 : 0x0F;
      p[1] = ring ? 0xF7 : 0x76;
      p[2] = ring ? 0xF6 : 0x6E;
      p[3] = 0xFF;
    }
  }
  return px;
}

}  // namespace

const std::uint8_t* app_icon_rgba16() {
  static const auto icon = draw();
  return icon.data();
}

}  // namespace corvane::context
