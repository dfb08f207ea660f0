#include "worker/image_preview.hpp"

#include "util/area_resize.hpp"
#include "util/image_decode.hpp"

namespace qov {

std::pair<std::uint32_t, std::uint32_t> fit_preview_size(std::uint32_t width, std::uint32_t height) {
  return fit_into_box(width, height, kPreviewBox);
}

std::optional<PreviewImage> make_image_preview(std::string_view bytes) {
  auto source = decode_png_jpeg(bytes, kPreviewMaxSourceSide);
  if (!source) return std::nullopt;
  const auto [tw, th] = fit_preview_size(source->width, source->height);
  PreviewImage out;
  out.pixels = resize_area_average(source->pixels, source->width, source->height, tw, th);
  if (out.pixels.empty()) return std::nullopt;
  out.width = tw;
  out.height = th;
  return out;
}

}  // namespace qov
