#pragma once
// One decoded avatar, fitted into 96 x 96, keyed by the URL it was asked for.
#include <cstdint>
#include <string>
#include <vector>

namespace qov {

struct AvatarImage {
  std::string url;                   // as requested: the GUI's key
  std::vector<std::uint8_t> pixels;  // width * height * 4, RGBA, top row first
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const AvatarImage&, const AvatarImage&) = default;
};

}  // namespace qov
