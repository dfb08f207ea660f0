#include "avatars/avatar_decode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/area_resize.hpp"

// Our own copy, limited to the two formats avatars come in and without file access.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 4096
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace qov {

std::pair<std::uint32_t, std::uint32_t> fit_avatar_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return {0, 0};
  const double ratio =
      std::min(static_cast<double>(kAvatarBox) / width, static_cast<double>(kAvatarBox) / height);
  auto side = [ratio](std::uint32_t s) {
    const double v = std::round(s * ratio);
    return static_cast<std::uint32_t>(std::clamp(v, 1.0, static_cast<double>(kAvatarBox)));
  };
  return {side(width), side(height)};
}

std::optional<RgbaPixels> decode_image(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::nullopt;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &channels)) return std::nullopt;
  if (w <= 0 || h <= 0 || static_cast<std::uint32_t>(w) > kAvatarMaxSourceSide ||
      static_cast<std::uint32_t>(h) > kAvatarMaxSourceSide)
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

std::optional<RgbaPixels> decode_avatar(std::string_view bytes) {
  auto source = decode_image(bytes);
  if (!source) return std::nullopt;
  const auto [w, h] = fit_avatar_size(source->width, source->height);
  RgbaPixels out{w, h, resize_area_average(source->pixels, source->width, source->height, w, h)};
  if (out.pixels.empty()) return std::nullopt;
  return out;
}

}  // namespace qov
