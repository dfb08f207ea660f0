#include "util/area_resize.hpp"

#include <algorithm>

namespace qov {
namespace {

struct Tap {
  std::uint32_t source;
  std::uint64_t weight;
};

// Measured in units of 1 / (from * to) of the source: source pixel i spans [i * to, (i + 1) * to) and
// target t spans [t * from, (t + 1) * from), so every overlap is a whole number and the weights of one
// target sum to exactly `from`. Exact integers keep a true half a half when it is rounded.
std::vector<std::vector<Tap>> taps(std::uint32_t from, std::uint32_t to) {
  std::vector<std::vector<Tap>> out(to);
  for (std::uint32_t t = 0; t < to; ++t) {
    const std::uint64_t a = std::uint64_t{t} * from;
    const std::uint64_t b = a + from;
    for (std::uint64_t i = a / to; i < from && i * to < b; ++i) {
      const std::uint64_t w = std::min((i + 1) * to, b) - std::max(i * to, a);
      if (w > 0) out[t].push_back({static_cast<std::uint32_t>(i), w});
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> resize_area_average(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height, std::uint32_t new_width,
                                              std::uint32_t new_height) {
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return {};
  if (pixels.size() / 4 / width < height) return {};
  const auto columns = taps(width, new_width);
  const auto rows = taps(height, new_height);
  // Rows are resampled horizontally once each and added into the target rows they fall into, so the
  // work is one pass over the source whatever the ratio. Sums stay below 255 * width * height, which
  // the pixel buffer's own size keeps far from overflowing.
  std::vector<std::vector<std::pair<std::uint32_t, std::uint64_t>>> targets_of_row(height);
  for (std::uint32_t t = 0; t < new_height; ++t)
    for (const Tap& tap : rows[t]) targets_of_row[tap.source].emplace_back(t, tap.weight);
  std::vector<std::uint64_t> acc(static_cast<std::size_t>(new_width) * new_height * 4, 0);
  std::vector<std::uint64_t> line(static_cast<std::size_t>(new_width) * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    if (targets_of_row[y].empty()) continue;
    const std::uint8_t* src = pixels.data() + static_cast<std::size_t>(y) * width * 4;
    std::fill(line.begin(), line.end(), 0);
    for (std::uint32_t x = 0; x < new_width; ++x)
      for (const Tap& tap : columns[x])
        for (int c = 0; c < 4; ++c)
          line[x * 4 + c] += tap.weight * src[static_cast<std::size_t>(tap.source) * 4 + c];
    for (const auto& [t, weight] : targets_of_row[y]) {
      std::uint64_t* dst = acc.data() + static_cast<std::size_t>(t) * new_width * 4;
      for (std::size_t k = 0; k < line.size(); ++k) dst[k] += weight * line[k];
    }
  }
  // Rounded to nearest, halves up.
  const std::uint64_t area = std::uint64_t{width} * height;
  std::vector<std::uint8_t> out(acc.size());
  for (std::size_t k = 0; k < acc.size(); ++k)
    out[k] = static_cast<std::uint8_t>(std::min<std::uint64_t>((2 * acc[k] + area) / (2 * area), 255));
  return out;
}

}  // namespace qov
