#pragma once

#include <array>
#include <cstdint>

namespace penrill::config {

inline constexpr int kIconSize = 64;

// The window icon: 64 × 64 pixels, RGBA, 8 bits per channel, rendered at build
// time from the application's SVG icon (data/icons/org.penrill.editor.svg).
const std::array<uint8_t, kIconSize * kIconSize * 4>& window_icon();

}  // namespace penrill::config
