#pragma once
// PNG or JPEG bytes to RGBA, recognised by content, with the header checked before anything is
// decoded, and decoded straight into the size that fits a square box: no full-size image is ever held.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qov {

// No caller may allow more: the decoder itself refuses larger images.
inline constexpr std::uint32_t kMaxDecodedSide = 8192;
// A few hundred bytes can declare any size; over this (48-megapixel photos still fit) a header is
// refused before decoding, which bounds the decoding time.
inline constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t{8192} * 6144;
// More encoded bytes than any download or avatar brings are refused unread.
inline constexpr std::size_t kMaxEncodedBytes = 16 * 1024 * 1024;

struct RgbaPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, top row first
};

// Each side times min(box / w, box / h) keeping the aspect ratio (small images grow), rounded to
// nearest with halves away from zero, at least 1; {0, 0} for an empty image.
std::pair<std::uint32_t, std::uint32_t> fit_into_box(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t box);

// The image in its fit_into_box size, area-averaged from rows as they are decoded (a JPEG first
// decoded at the smallest eighth-scale that is still at least the fitted size). Nothing for an
// unknown format, a damaged or truncated image, a header over `max_side` (at most kMaxDecodedSide) on
// either side or over kMaxDecodedPixels in all, or a box of 0.
std::optional<RgbaPixels> decode_fitted(std::string_view bytes, std::uint32_t max_side, std::uint32_t box);

}  // namespace qov
