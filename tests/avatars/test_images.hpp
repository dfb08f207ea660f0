#pragma once
// Encoded test images made in memory.
#include <cstdint>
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

}  // namespace qov::test
