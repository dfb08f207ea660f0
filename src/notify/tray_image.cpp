/*
 * Computes the icon pixel by pixel, testing each pixel's centre against the square, then the
 * bubble, then the dots, with the innermost match giving the colour. The RGBA form is the same
 * drawing with two channels swapped.
 */
#include "notify/tray_image.hpp"

#include <algorithm>

namespace qov {

namespace {

struct Bgra {
  std::uint8_t b, g, r, a;
};

constexpr Bgra kSquare{235, 132, 52, 255};
constexpr Bgra kBubble{255, 248, 245, 255};
constexpr Bgra kDot{220, 120, 45, 255};

float square(float v) {
  return v * v;
}

bool in_rounded_square(float x, float y) {
  if (x < 1.5f || x > 30.5f || y < 1.5f || y > 30.5f) return false;
  // The distance to the nearest point of the inner 8 to 24 box may be at most 6.5: centre (3.5,
  // 3.5) gives 40.5 and is inside, (2.5, 2.5) gives 60.5 and is cut off.
  return square(x - std::clamp(x, 8.0f, 24.0f)) + square(y - std::clamp(y, 8.0f, 24.0f)) <= 42.25f;
}

bool in_bubble(float x, float y) {
  if (x >= 6.0f && x <= 26.0f && y >= 7.0f && y <= 20.0f) {
    return square(x - std::clamp(x, 10.0f, 22.0f)) + square(y - std::clamp(y, 11.0f, 16.0f)) <= 16.0f;
  }
  if (y >= 20.5f && y <= 26.0f) {
    // g runs from 0 to 1 down the tail, widening it from 11..20 to 10..21.5.
    const float g = (y - 20.5f) / 5.5f;
    return 11.0f - g <= x && x <= 20.0f + 1.5f * g;
  }
  return false;
}

bool on_dot(float x, float y) {
  for (float cx : {11.5f, 16.5f, 21.5f}) {
    // With centres on pixel centres, a squared radius of 2 makes each dot 3 by 3 pixels.
    if (square(x - cx) + square(y - 13.5f) <= 2.0f) return true;
  }
  return false;
}

}  // namespace

std::array<std::uint8_t, kTrayIconBytes> draw_tray_icon_bgra() {
  std::array<std::uint8_t, kTrayIconBytes> pixels{};
  for (int r = 0; r < kTrayIconSize; ++r) {
    for (int c = 0; c < kTrayIconSize; ++c) {
      const float x = static_cast<float>(c) + 0.5f;
      const float y = static_cast<float>(r) + 0.5f;
      if (!in_rounded_square(x, y)) continue;
      const bool bubble = in_bubble(x, y);
      const Bgra colour = bubble && on_dot(x, y) ? kDot : bubble ? kBubble : kSquare;
      std::uint8_t* p = &pixels[static_cast<std::size_t>(r * kTrayIconSize + c) * 4];
      p[0] = colour.b;
      p[1] = colour.g;
      p[2] = colour.r;
      p[3] = colour.a;
    }
  }
  return pixels;
}

std::array<std::uint8_t, kTrayIconBytes> tray_icon_rgba() {
  auto pixels = draw_tray_icon_bgra();
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

}  // namespace qov
