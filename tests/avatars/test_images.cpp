/*
 * Makes small encoded images in memory with stb_image_write: each encoder builds or takes a
 * tightly packed 8-bit pixel buffer, and the library passes the encoded bytes to append, which
 * gathers them in the returned string.
 */
#include "avatars/test_images.hpp"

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

namespace qov::test {
namespace {

// stb_image_write may call this several times for one image, so the bytes are added, never
// assigned.
void append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::vector<std::uint8_t> solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                std::uint8_t a) {
  std::vector<std::uint8_t> px;
  // The cast comes first so that the whole product is computed in size_t, not int.
  px.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int i = 0; i < width * height; ++i) px.insert(px.end(), {r, g, b, a});
  return px;
}

std::string encode_png(int width, int height, std::vector<std::uint8_t> pixels) {
  // The default colour is opaque, because solid leaves alpha at 255.
  if (pixels.empty()) pixels = solid(width, height, 10, 20, 30);
  std::string out;
  // The stride is width * 4 bytes, so rows follow each other without padding.
  stbi_write_png_to_func(append, &out, width, height, 4, pixels.data(), width * 4);
  return out;
}

std::string encode_png_channels(int width, int height, int channels, std::uint8_t value) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * channels, value);
  std::string out;
  stbi_write_png_to_func(append, &out, width, height, channels, px.data(), width * channels);
  return out;
}

std::string encode_jpeg(int width, int height, std::uint8_t gray) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 3, gray);
  std::string out;
  stbi_write_jpg_to_func(append, &out, width, height, 3, px.data(), 95);
  return out;
}

}  // namespace qov::test
