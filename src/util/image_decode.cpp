#include "util/image_decode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

// Our own copy, limited to the two formats avatars and previews come in and without file access.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 8192
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace qov {

std::pair<std::uint32_t, std::uint32_t> fit_into_box(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t box) {
  if (width == 0 || height == 0) return {0, 0};
  const double ratio = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
  auto side = [ratio, box](std::uint32_t s) {
    return static_cast<std::uint32_t>(std::clamp(std::round(s * ratio), 1.0, static_cast<double>(box)));
  };
  return {side(width), side(height)};
}

std::optional<RgbaPixels> decode_png_jpeg(std::string_view bytes, std::uint32_t max_side) {
  max_side = std::min(max_side, kMaxDecodedSide);
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::nullopt;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &channels)) return std::nullopt;
  if (w <= 0 || h <= 0 || static_cast<std::uint32_t>(w) > max_side ||
      static_cast<std::uint32_t>(h) > max_side)
    return std::nullopt;
  stbi_uc* decoded = stbi_load_from_memory(data, len, &w, &h, &channels, 4);
  if (!decoded) return std::nullopt;
  RgbaPixels out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.pixels.assign(decoded, decoded + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(decoded);
  return out;
}

}  // namespace qov
