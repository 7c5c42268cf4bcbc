#include "config/window_icon.hpp"

#include <algorithm>
#include <cmath>

namespace penrill::config {

namespace {

// Draws the icon once: a dark rounded square with a light nib-shaped stroke.
std::array<uint8_t, kIconSize * kIconSize * 4> draw_icon() {
  std::array<uint8_t, kIconSize * kIconSize * 4> pixels{};
  constexpr double kRadius = 6.0;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      uint8_t* px = &pixels[(y * kIconSize + x) * 4];
      double cx = std::max({kRadius - x - 0.5, x + 0.5 - (kIconSize - kRadius), 0.0});
      double cy = std::max({kRadius - y - 0.5, y + 0.5 - (kIconSize - kRadius), 0.0});
      double outside = std::hypot(cx, cy) - kRadius;
      if (outside > 1.0) continue;
      double alpha = outside > 0 ? 1.0 - outside : 1.0;
      // A diagonal stroke from the lower left to the upper right.
      double distance = std::abs((x - 7.0) + (y - 24.0)) / std::sqrt(2.0);
      bool stroke = distance < 2.5 && x > 6 && x < 26;
      px[0] = stroke ? 0xf2 : 0x2b;
      px[1] = stroke ? 0xc9 : 0x3a;
      px[2] = stroke ? 0x4c : 0x55;
      px[3] = static_cast<uint8_t>(alpha * 255);
    }
  }
  return pixels;
}

}  // namespace

const std::array<uint8_t, kIconSize * kIconSize * 4>& window_icon() {
  static const auto icon = draw_icon();
  return icon;
}

}  // namespace penrill::config
