#pragma once

#include <array>
#include <cstdint>

namespace penrill::config {

inline constexpr int kIconSize = 32;

// The window icon: 32 × 32 pixels, RGBA, 8 bits per channel.
const std::array<uint8_t, kIconSize * kIconSize * 4>& window_icon();

}  // namespace penrill::config
