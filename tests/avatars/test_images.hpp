#pragma once
// Encoded test images made in memory.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qov::test {

// Every pixel (r, g, b, a) unless `pixels` is given (width * height * 4 bytes).
std::string encode_png(int width, int height, std::vector<std::uint8_t> pixels = {});
// Every byte of every channel `value`: 1 gray, 2 gray + alpha, 3 RGB.
std::string encode_png_channels(int width, int height, int channels, std::uint8_t value);
std::string encode_jpeg(int width, int height, std::uint8_t gray);
std::vector<std::uint8_t> solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                std::uint8_t a = 255);

// libpng's colour types (0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA) and bit depths; a palette
// holds 16 greys (index i is i * 17), of which index 0 is transparent and index 1 half transparent.
struct PngForm {
  std::uint32_t width = 1, height = 1;
  int color_type = 0;
  int depth = 8;
  bool interlaced = false;
};
// `fill(y, row)` writes row y in the file's own layout (16-bit samples big-endian); called once per
// row and pass, so nothing of the size of the image is held.
std::string encode_png_rows(const PngForm& form,
                            const std::function<void(std::uint32_t, std::uint8_t*)>& fill);

struct JpegForm {
  std::uint32_t width = 1, height = 1;
  int components = 3;  // 1 grey, 3 RGB, 4 CMYK (with Adobe's marker: write the values inverted)
  bool progressive = false;
};
std::string encode_jpeg_rows(const JpegForm& form,
                             const std::function<void(std::uint32_t, std::uint8_t*)>& fill);

// About 2 KB: a Huffman table whose code counts add up to 2040 symbols, with data that uses its long
// codes. stb_image 2.27 wrote past its 256-entry tables and then read at a wild index (SIGSEGV).
std::string crafted_huffman_jpeg();

}  // namespace qov::test
