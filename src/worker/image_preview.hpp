#pragma once
// Image previews of message files: PNG or JPEG recognised by content, the header checked before
// anything is decoded, fitted into 480 x 480.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qov {

inline constexpr std::uint32_t kPreviewBox = 480;
// A few hundred bytes can declare an image of gigabytes: larger headers are refused undecoded.
inline constexpr std::uint32_t kPreviewMaxSourceSide = 8192;

struct PreviewImage {
  std::vector<std::uint8_t> pixels;  // RGBA, top row first
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Each side times min(480 / w, 480 / h), rounded half away from zero, at least 1; small images grow.
std::pair<std::uint32_t, std::uint32_t> fit_preview_size(std::uint32_t width, std::uint32_t height);

// Nothing for an unknown format, a damaged image or a header over 8192 on either side (or over the
// decoder's pixel budget).
std::optional<PreviewImage> make_image_preview(std::string_view bytes);

}  // namespace qov
