#include "worker/image_preview.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/area_resize.hpp"

// A private copy limited to the two formats previews come in, without file access.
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

std::pair<std::uint32_t, std::uint32_t> fit_preview_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return {0, 0};
  const double ratio =
      std::min(static_cast<double>(kPreviewBox) / width, static_cast<double>(kPreviewBox) / height);
  auto side = [ratio](std::uint32_t s) {
    return static_cast<std::uint32_t>(
        std::clamp(std::round(s * ratio), 1.0, static_cast<double>(kPreviewBox)));
  };
  return {side(width), side(height)};
}

std::optional<PreviewImage> make_image_preview(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::nullopt;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &channels)) return std::nullopt;
  if (w <= 0 || h <= 0 || static_cast<std::uint32_t>(w) > kPreviewMaxSourceSide ||
      static_cast<std::uint32_t>(h) > kPreviewMaxSourceSide)
    return std::nullopt;
  stbi_uc* decoded = stbi_load_from_memory(data, len, &w, &h, &channels, 4);
  if (!decoded) return std::nullopt;
  const auto sw = static_cast<std::uint32_t>(w);
  const auto sh = static_cast<std::uint32_t>(h);
  const auto [tw, th] = fit_preview_size(sw, sh);
  PreviewImage out;
  out.pixels =
      resize_area_average(std::span<const std::uint8_t>(decoded, std::size_t{sw} * sh * 4), sw, sh, tw, th);
  stbi_image_free(decoded);
  if (out.pixels.empty()) return std::nullopt;
  out.width = tw;
  out.height = th;
  return out;
}

}  // namespace qov
