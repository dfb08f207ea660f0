/*
 * Checks the drawn tray picture pixel by pixel, then the id counter and the cutting and escaping
 * of balloon texts. The picture tests go through `at`, which sorts a pixel into one of the known
 * colours, and `bubble_span`, which uses it to find how far the bubble reaches in a row; they
 * compare shapes instead of raw bytes. No bus is needed and the tests share no state.
 */
#include <gtest/gtest.h>

#include "notify/balloon_text.hpp"
#include "notify/notification_ids.hpp"
#include "notify/tray_image.hpp"

namespace qov {
namespace {

// Odd is whatever matches none of the known colours exactly, such as a blended edge pixel.
enum class Px { Clear, Square, Bubble, Dot, Odd };

// Rows are stored one after another, 4 bytes a pixel as blue, green, red, alpha: row 16, column 2
// starts at byte 2056. Clear needs all four bytes to be zero, so a transparent pixel with colour
// left in it is Odd.
Px at(const std::array<std::uint8_t, kTrayIconBytes>& p, int row, int col) {
  const std::uint8_t* b = &p[static_cast<std::size_t>(row * 32 + col) * 4];
  auto is = [&](int bl, int g, int r) { return b[0] == bl && b[1] == g && b[2] == r && b[3] == 255; };
  if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return Px::Clear;
  if (is(235, 132, 52)) return Px::Square;
  if (is(255, 248, 245)) return Px::Bubble;
  if (is(220, 120, 45)) return Px::Dot;
  return Px::Odd;
}

TEST(TrayImage, corners_are_transparent_and_the_bubble_and_dots_sit_where_drawn) {
  const auto p = draw_tray_icon_bgra();
  EXPECT_EQ(at(p, 0, 0), Px::Clear);
  EXPECT_EQ(at(p, 31, 31), Px::Clear);
  EXPECT_EQ(at(p, 1, 1), Px::Clear);  // outside the rounded corner
  EXPECT_EQ(at(p, 2, 16), Px::Square);
  EXPECT_EQ(at(p, 16, 16), Px::Bubble);
  for (int col : {11, 16, 21}) EXPECT_EQ(at(p, 13, col), Px::Dot) << col;
  // The picture has hard edges: one half-transparent or mixed pixel fails this loop.
  for (int row = 0; row < 32; ++row) {
    for (int col = 0; col < 32; ++col) EXPECT_NE(at(p, row, col), Px::Odd) << row << "," << col;
  }
}

// First and last bubble column of a row, both inclusive, or {-1, -1} if there is none. Dots lie on
// the bubble and count as part of it; gaps between the two ends are not noticed.
std::pair<int, int> bubble_span(const std::array<std::uint8_t, kTrayIconBytes>& p, int row) {
  int first = -1, last = -1;
  for (int col = 0; col < 32; ++col) {
    Px v = at(p, row, col);
    if (v == Px::Bubble || v == Px::Dot) {
      if (first < 0) first = col;
      last = col;
    }
  }
  return {first, last};
}

TEST(TrayImage, the_tail_narrows_downwards_and_stops_above_row_26) {
  const auto p = draw_tray_icon_bgra();
  // With inclusive ends, rows 20, 22 and 25 are 9, 10 and 11 columns wide.
  EXPECT_EQ(bubble_span(p, 20), std::make_pair(11, 19));
  EXPECT_EQ(bubble_span(p, 22), std::make_pair(11, 20));
  EXPECT_EQ(bubble_span(p, 25), std::make_pair(10, 20));
  for (int row = 26; row < 32; ++row) EXPECT_EQ(bubble_span(p, row).first, -1) << row;
  for (int row = 0; row < 7; ++row) EXPECT_EQ(bubble_span(p, row).first, -1) << row;
  for (int row = 9; row <= 17; ++row) EXPECT_EQ(bubble_span(p, row), std::make_pair(6, 25)) << row;
}

TEST(TrayImage, the_picture_is_the_same_every_time_and_rgba_swaps_red_and_blue) {
  const auto bgra = draw_tray_icon_bgra();
  EXPECT_EQ(bgra, draw_tray_icon_bgra());
  const auto rgba = tray_icon_rgba();
  // The square is stored as 235, 132, 52 in the blue-first picture, so here it has to read 52,
  // 132, 235 with alpha unchanged.
  const std::size_t i = (16 * 32 + 2) * 4;  // square colour
  EXPECT_EQ(rgba[i], 52);
  EXPECT_EQ(rgba[i + 1], 132);
  EXPECT_EQ(rgba[i + 2], 235);
  EXPECT_EQ(rgba[i + 3], 255);
}

TEST(NotificationIds, ids_start_at_2_and_stop_at_the_largest_value) {
  NotificationIdCounter ids;
  EXPECT_EQ(ids.take(), 2u);
  EXPECT_EQ(ids.take(), 3u);
  // One below the 32-bit maximum. The counter hands this value out once and then stays empty; it
  // neither reaches 4294967295 nor wraps round to ids already used.
  NotificationIdCounter last(4'294'967'294u);
  EXPECT_EQ(last.take(), 4'294'967'294u);
  EXPECT_EQ(last.take(), std::nullopt);
  EXPECT_EQ(last.take(), std::nullopt);
}

TEST(BalloonText, cuts_count_utf16_units_and_never_split_a_pair) {
  const std::string emoji = "\U0001F600";
  struct Case {
    std::string text;
    std::size_t units;
    std::string want;
  };
  // Units are neither bytes nor characters: a Cyrillic letter is one unit in two bytes, the emoji
  // two units in four bytes. 61 letters and the emoji make 63 and fit. The literals with the bad
  // byte are split to keep the letter b out of the hex escape.
  const Case cases[] = {
      {std::string(70, 'a'), 63, std::string(63, 'a')},
      {std::string(63, 'a'), 63, std::string(63, 'a')},
      {std::string(62, 'a') + emoji, 63, std::string(62, 'a')},
      {std::string(61, 'a') + emoji, 63, std::string(61, 'a') + emoji},
      {"Привет", 3, "При"},
      {"a\xff"
       "b",
       3,
       "a\xEF\xBF\xBD"
       "b"},  // ill-formed byte as U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(cut_utf16_units(c.text, c.units), c.want) << c.text;
  // 62 letters and the pair fill the 64 units exactly, so only the final letter is dropped.
  EXPECT_EQ(to_utf16_cut(std::string(62, 'a') + emoji + "b", 64), std::u16string(62, u'a') + u"\U0001F600");
  EXPECT_EQ(to_utf16_cut(std::string(300, 'y'), 255).size(), 255u);
}

TEST(BalloonText, markup_characters_are_escaped) {
  // The ampersands that the escapes themselves bring in must not be escaped a second time.
  EXPECT_EQ(escape_body_markup("<b>a & b</b>"), "&lt;b&gt;a &amp; b&lt;/b&gt;");
  EXPECT_EQ(escape_body_markup("обычный"), "обычный");
}

}  // namespace
}  // namespace qov
