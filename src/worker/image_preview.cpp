/*
 * Makes previews through the shared image decoder, using the same box for the size calculation and
 * the decoding so that both agree.
 */
#include "worker/image_preview.hpp"

#include "util/image_decode.hpp"

namespace qov {

std::pair<std::uint32_t, std::uint32_t> fit_preview_size(std::uint32_t width, std::uint32_t height) {
  return fit_into_box(width, height, kPreviewBox);
}

std::optional<PreviewImage> make_image_preview(std::string_view bytes) {
  auto fitted = decode_fitted(bytes, kPreviewMaxSourceSide, kPreviewBox);
  // An empty pixel buffer also counts as failure.
  if (!fitted || fitted->pixels.empty()) return std::nullopt;
  return PreviewImage{std::move(fitted->pixels), fitted->width, fitted->height};
}

}  // namespace qov
