#pragma once
// RGBA colours with float components from 0 to 1.

#include <cstdint>

namespace qov::ui {

struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;

  static constexpr Color rgb(std::uint32_t hex) {
    return {static_cast<float>((hex >> 16) & 0xFF) / 255.0f, static_cast<float>((hex >> 8) & 0xFF) / 255.0f,
            static_cast<float>(hex & 0xFF) / 255.0f, 1.0f};
  }
  static constexpr Color rgba(float r, float g, float b, float a) { return {r, g, b, a}; }
  static constexpr Color transparent() { return {0, 0, 0, 0}; }
  static constexpr Color white() { return {1, 1, 1, 1}; }

  constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  // Packs as 0xAABBGGRR, the byte order of ImGui's colours.
  std::uint32_t packed() const;
  bool operator==(const Color&) const = default;
};

}  // namespace qov::ui
