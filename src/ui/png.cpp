/*
 * Saves an RGBA image as a PNG through stb_image_write, compiled privately into this unit, and
 * returns failures as text.
 */
#include <expected>
#include <string>

#include "ui/window.hpp"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace qov::ui {

std::expected<void, std::string> write_png(const std::string& path, const RgbaImage& image) {
  // A buffer longer than needed is accepted; a shorter one would make the encoder read past its
  // end.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() <
          static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    return std::unexpected(std::string("пустое изображение"));
  }
  // Rows are tightly packed, so the stride is width * 4; zero means failure.
  if (stbi_write_png(path.c_str(), image.width, image.height, 4, image.pixels.data(), image.width * 4) == 0) {
    return std::unexpected("не удалось записать " + path);
  }
  return {};
}

}  // namespace qov::ui
