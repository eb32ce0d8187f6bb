#include "context/app_icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace corvane::context {
namespace {

constexpr std::array<int, 7> kGroupSizes = {16, 24, 32, 48, 64, 128, 256};

// A rounded teal square with a light ring: drawn once, kept for the process.
std::array<std::uint8_t, 16 * 16 * 4> draw16() {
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

// The same artwork at a larger size, drawn to scale: the corners rounded with an eighth of the
// side as radius and the ring between 8/15 and 10.5/15 of the half side; edges anti-aliased by
// sampling each pixel 4 x 4 times.
std::vector<std::uint8_t> draw(int size) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4, 0);
  const double half = size / 2.0;
  const double radius = size / 8.0;
  const double ring_in = half * 8.0 / 15.0;
  const double ring_out = half * std::sqrt(110.0) / 15.0;
  constexpr int kSamples = 4;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int inside = 0;
      int on_ring = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double fx = x + (sx + 0.5) / kSamples;
          const double fy = y + (sy + 0.5) / kSamples;
          // Distance outside the rounded square's inner rectangle.
          const double ox = std::max(0.0, std::abs(fx - half) - (half - radius));
          const double oy = std::max(0.0, std::abs(fy - half) - (half - radius));
          if (ox * ox + oy * oy > radius * radius) continue;
          ++inside;
          const double d = std::hypot(fx - half, fy - half);
          if (d >= ring_in && d <= ring_out) ++on_ring;
        }
      }
      if (inside == 0) continue;
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * size + x) * 4];
      const double ring = static_cast<double>(on_ring) / inside;
      p[0] = static_cast<std::uint8_t>(std::lround(0x0F + (0xF2 - 0x0F) * ring));
      p[1] = static_cast<std::uint8_t>(std::lround(0x76 + (0xF7 - 0x76) * ring));
      p[2] = static_cast<std::uint8_t>(std::lround(0x6E + (0xF6 - 0x6E) * ring));
      p[3] = static_cast<std::uint8_t>(std::lround(255.0 * inside / (kSamples * kSamples)));
    }
  }
  return px;
}

struct Group {
  std::vector<std::vector<std::uint8_t>> larger;
  std::array<IconImage, kGroupSizes.size()> images{};
};

Group build_group() {
  Group g;
  g.images[0] = IconImage{16, app_icon_rgba16()};
  g.larger.reserve(kGroupSizes.size() - 1);
  for (std::size_t i = 1; i < kGroupSizes.size(); ++i) {
    g.larger.push_back(draw(kGroupSizes[i]));
    g.images[i] = IconImage{kGroupSizes[i], g.larger.back().data()};
  }
  return g;
}

}  // namespace

const std::uint8_t* app_icon_rgba16() {
  static const auto icon = draw16();
  return icon.data();
}

std::span<const IconImage> app_icon_group() {
  static const Group group = build_group();
  return group.images;
}

}  // namespace corvane::context
