#include "avatars/avatar_decode.hpp"

#include "util/area_resize.hpp"

namespace qov {

std::pair<std::uint32_t, std::uint32_t> fit_avatar_size(std::uint32_t width, std::uint32_t height) {
  return fit_into_box(width, height, kAvatarBox);
}

std::optional<RgbaPixels> decode_image(std::string_view bytes) {
  return decode_png_jpeg(bytes, kAvatarMaxSourceSide);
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
