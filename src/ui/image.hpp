#pragma once
// A decoded RGBA image shared between the application state and the element tree.

#include <cstdint>
#include <memory>
#include <vector>

namespace qov::ui {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, row-major, R G B A
};

using ImageHandle = std::shared_ptr<const RgbaImage>;

inline ImageHandle make_image(int width, int height, std::vector<std::uint8_t> pixels) {
  return std::make_shared<const RgbaImage>(RgbaImage{width, height, std::move(pixels)});
}

}  // namespace qov::ui
