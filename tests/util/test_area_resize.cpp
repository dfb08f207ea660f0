// Area-average resampling: fractional edge weights, rounding to nearest, both directions.
#include <gtest/gtest.h>

#include "util/area_resize.hpp"

namespace qov {
namespace {

// A one-row image of gray values, opaque.
std::vector<std::uint8_t> row(std::initializer_list<std::uint8_t> grays) {
  std::vector<std::uint8_t> px;
  for (std::uint8_t g : grays) px.insert(px.end(), {g, g, g, 255});
  return px;
}

std::vector<int> reds(const std::vector<std::uint8_t>& px) {
  std::vector<int> out;
  for (std::size_t i = 0; i < px.size(); i += 4) out.push_back(px[i]);
  return out;
}

TEST(AreaResize, partly_covered_source_pixels_count_by_their_covered_share) {
  struct Case {
    std::vector<std::uint8_t> source;
    std::uint32_t to;
    std::vector<int> want;
  };
  const Case cases[] = {
      // 3 -> 2: each target covers 1.5 sources: (0 + 0.5 * 90) / 1.5 = 30, (0.5 * 90 + 255) / 1.5 = 200.
      {row({0, 90, 255}), 2, {30, 200}},
      // 2 -> 3: the middle target is a third of each neighbour: 127.5 rounds to 128.
      {row({0, 255}), 3, {0, 128, 255}},
      // 2 -> 1: a plain mean; 0.5 rounds to nearest (up), not down.
      {row({0, 1}), 1, {1}},
      {row({10, 20, 30, 40}), 2, {15, 35}},
      // 5 -> 2: 2.5 sources each: (10 + 20 + 0.5 * 30) / 2.5 = 18, (0.5 * 30 + 40 + 50) / 2.5 = 42.
      {row({10, 20, 30, 40, 50}), 2, {18, 42}},
      {row({77}), 4, {77, 77, 77, 77}},
  };
  for (const Case& c : cases) {
    const auto w = static_cast<std::uint32_t>(c.source.size() / 4);
    auto out = resize_area_average(c.source, w, 1, c.to, 1);
    EXPECT_EQ(reds(out), c.want) << w << " -> " << c.to;
  }
}

TEST(AreaResize, two_dimensions_and_alpha_are_averaged_alike) {
  // 2 x 2: opaque white, transparent black, transparent black, opaque white -> one pixel.
  const std::vector<std::uint8_t> px{255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255};
  EXPECT_EQ(resize_area_average(px, 2, 2, 1, 1), (std::vector<std::uint8_t>{128, 128, 128, 128}));
  // A uniform image stays exactly uniform at any ratio.
  std::vector<std::uint8_t> uniform;
  for (int i = 0; i < 7 * 5; ++i) uniform.insert(uniform.end(), {200, 100, 50, 255});
  auto big = resize_area_average(uniform, 7, 5, 96, 69);
  ASSERT_EQ(big.size(), 96u * 69u * 4u);
  for (std::size_t i = 0; i < big.size(); i += 4) {
    ASSERT_EQ(big[i], 200);
    ASSERT_EQ(big[i + 1], 100);
    ASSERT_EQ(big[i + 2], 50);
    ASSERT_EQ(big[i + 3], 255);
  }
}

TEST(AreaResize, zero_sizes_and_short_buffers_give_nothing) {
  const auto px = row({1, 2, 3});
  EXPECT_TRUE(resize_area_average(px, 0, 1, 2, 2).empty());
  EXPECT_TRUE(resize_area_average(px, 3, 1, 0, 2).empty());
  EXPECT_TRUE(resize_area_average(px, 3, 2, 2, 2).empty());  // needs two rows
}

}  // namespace
}  // namespace qov
