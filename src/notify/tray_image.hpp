#pragma once
// The tray icon, drawn in code: a blue rounded square with a white speech bubble and three blue dots.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qov {

inline constexpr int kTrayIconSize = 32;
inline constexpr std::size_t kTrayIconBytes = 32 * 32 * 4;

// 32 rows of 32 pixels from the top, bytes blue, green, red, alpha; outside the square all zero.
std::array<std::uint8_t, kTrayIconBytes> draw_tray_icon_bgra();

// The same picture as red, green, blue, alpha bytes.
std::array<std::uint8_t, kTrayIconBytes> tray_icon_rgba();

}  // namespace qov
