#include "util/area_resize.hpp"

#include <algorithm>

namespace qov {
namespace {

struct Weight {
  std::uint32_t source;
  std::uint32_t target;
  std::uint64_t weight;
};

// Measured in units of 1 / (from * to) of the source: source pixel i spans [i * to, (i + 1) * to) and
// target t spans [t * from, (t + 1) * from), so every overlap is a whole number and the weights of one
// target sum to exactly `from`. Exact integers keep a true half a half when it is rounded.
std::vector<Weight> overlaps(std::uint32_t from, std::uint32_t to) {
  std::vector<Weight> out;
  for (std::uint32_t t = 0; t < to; ++t) {
    const std::uint64_t a = std::uint64_t{t} * from;
    const std::uint64_t b = a + from;
    for (std::uint64_t i = a / to; i < from && i * to < b; ++i) {
      const std::uint64_t w = std::min((i + 1) * to, b) - std::max(i * to, a);
      if (w > 0) out.push_back({static_cast<std::uint32_t>(i), t, w});
    }
  }
  return out;
}

}  // namespace

AreaResizer::AreaResizer(std::uint32_t width, std::uint32_t height, std::uint32_t new_width,
                         std::uint32_t new_height) {
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return;
  width_ = width;
  height_ = height;
  new_width_ = new_width;
  new_height_ = new_height;
  columns_.resize(new_width);
  for (const Weight& w : overlaps(width, new_width)) columns_[w.target].push_back({w.source, w.weight});
  targets_of_row_.resize(height);
  for (const Weight& w : overlaps(height, new_height))
    targets_of_row_[w.source].push_back({w.target, w.weight});
  line_.resize(static_cast<std::size_t>(new_width) * 4);
  acc_.assign(static_cast<std::size_t>(new_width) * new_height * 4, 0);
}

void AreaResizer::add_row(std::uint32_t y, std::span<const std::uint8_t> rgba) {
  // Rows are resampled horizontally once each and added into the target rows they fall into, so the
  // work is one pass over the source whatever the ratio. Sums stay below 255 * width * height per
  // target pixel, far from overflowing for any side the decoders accept.
  if (y >= height_ || targets_of_row_[y].empty() || rgba.size() / 4 < width_) return;
  std::fill(line_.begin(), line_.end(), 0);
  for (std::uint32_t x = 0; x < new_width_; ++x)
    for (const Tap& tap : columns_[x])
      for (int c = 0; c < 4; ++c)
        line_[x * 4 + c] += tap.weight * rgba[static_cast<std::size_t>(tap.index) * 4 + c];
  for (const Tap& tap : targets_of_row_[y]) {
    std::uint64_t* dst = acc_.data() + static_cast<std::size_t>(tap.index) * new_width_ * 4;
    for (std::size_t k = 0; k < line_.size(); ++k) dst[k] += tap.weight * line_[k];
  }
}

std::vector<std::uint8_t> AreaResizer::finish() const {
  // Rounded to nearest, halves up.
  const std::uint64_t area = std::uint64_t{width_} * height_;
  std::vector<std::uint8_t> out(acc_.size());
  for (std::size_t k = 0; k < acc_.size(); ++k)
    out[k] = static_cast<std::uint8_t>(std::min<std::uint64_t>((2 * acc_[k] + area) / (2 * area), 255));
  return out;
}

std::vector<std::uint8_t> resize_area_average(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height, std::uint32_t new_width,
                                              std::uint32_t new_height) {
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return {};
  if (pixels.size() / 4 / width < height) return {};
  AreaResizer resizer(width, height, new_width, new_height);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (std::uint32_t y = 0; y < height; ++y) resizer.add_row(y, pixels.subspan(y * stride, stride));
  return resizer.finish();
}

}  // namespace qov
