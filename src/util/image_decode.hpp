#pragma once
// PNG or JPEG bytes to RGBA, recognised by content, with the header checked before anything is
// decoded; and the size that fits an image into a square box.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qov {

// No caller may allow more: the decoder itself refuses larger images.
inline constexpr std::uint32_t kMaxDecodedSide = 8192;

struct RgbaPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, top row first
};

// Each side times min(box / w, box / h) keeping the aspect ratio (small images grow), rounded to
// nearest with halves away from zero, at least 1; {0, 0} for an empty image.
std::pair<std::uint32_t, std::uint32_t> fit_into_box(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t box);

// Nothing for an unknown format, a damaged image or a header over `max_side` (at most
// kMaxDecodedSide) on either side: a few hundred bytes could otherwise ask for gigabytes.
std::optional<RgbaPixels> decode_png_jpeg(std::string_view bytes, std::uint32_t max_side);

}  // namespace qov
