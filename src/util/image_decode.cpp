/*
 * Decodes a PNG or JPEG, told apart by its first bytes, straight into a size that fits a square
 * box. The decoder calls start on the sink once it knows the sizes, then passes rows that
 * AreaResizer adds up, and finish turns the sums into pixels.
 */
#include "util/image_decode.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "util/area_resize.hpp"
#include "util/image_rows.hpp"

namespace qov {

namespace {

bool is_png(std::string_view b) {
  return b.starts_with("\x89PNG\r\n\x1a\n");
}
bool is_jpeg(std::string_view b) {
  return b.starts_with("\xff\xd8\xff");
}

class FittingSink final : public image_rows::Sink {
 public:
  explicit FittingSink(std::uint32_t box) : box_(box) {}

  bool start(std::uint32_t width, std::uint32_t height, std::uint32_t row_width,
             std::uint32_t rows) override {
    // The target is fitted from width and height, while the resizer is built for the rows actually
    // delivered, so the two sizes may differ.
    const auto [fit_w, fit_h] = fit_into_box(width, height, box_);
    out_.width = fit_w;
    out_.height = fit_h;
    if (out_.width == 0 || row_width == 0 || rows == 0) return false;
    resizer_.emplace(row_width, rows, out_.width, out_.height);
    return true;
  }
  void row(std::uint32_t y, std::span<const std::uint8_t> rgba) override { resizer_->add_row(y, rgba); }

  RgbaPixels finish() {
    out_.pixels = resizer_->finish();
    return std::move(out_);
  }

 private:
  std::uint32_t box_;
  RgbaPixels out_;
  std::optional<AreaResizer> resizer_;
};

}  // namespace

namespace image_rows {

bool header_fits(std::uint32_t width, std::uint32_t height, const Limits& limits) {
  // Widened to 64 bits so that the product cannot wrap.
  return width > 0 && height > 0 && width <= limits.max_side && height <= limits.max_side &&
         std::uint64_t{width} * height <= limits.max_pixels;
}

}  // namespace image_rows

std::pair<std::uint32_t, std::uint32_t> fit_into_box(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t box) {
  if (width == 0 || height == 0) return {0, 0};
  // The smaller ratio makes both sides fit, and small images are enlarged: for box 100, 400x200
  // and 50x25 both give 100x50. The clamp keeps thin images visible: 1000x1 gives 100x1, not
  // 100x0.
  const double ratio = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
  auto side = [ratio, box](std::uint32_t s) {
    return static_cast<std::uint32_t>(std::clamp(std::round(s * ratio), 1.0, static_cast<double>(box)));
  };
  return {side(width), side(height)};
}

std::optional<RgbaPixels> decode_fitted(std::string_view bytes, std::uint32_t max_side, std::uint32_t box) {
  if (box == 0 || bytes.size() > kMaxEncodedBytes) return std::nullopt;
  // The caller can lower the side limit but not raise it above kMaxDecodedSide.
  const image_rows::Limits limits{std::min(max_side, kMaxDecodedSide), kMaxDecodedPixels, box};
  FittingSink sink(box);
  bool decoded = false;
  if (is_png(bytes))
    decoded = image_rows::decode_png(bytes, limits, sink);
  else if (is_jpeg(bytes))
    decoded = image_rows::decode_jpeg(bytes, limits, sink);
  // finish uses the resizer that start creates, so it is reached only after a successful decode.
  if (!decoded) return std::nullopt;
  return sink.finish();
}

}  // namespace qov
