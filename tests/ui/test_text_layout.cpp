/*
 * Breaks short texts into lines at known widths and compares the byte ranges, widths and marks
 * that come back. Every code point is 5 px wide, so a width of 45 simply means nine places.
 * lines_of turns the ranges back into strings for the tests that only care about where a line
 * ends; the others read the lines themselves. The last test measures a huge text through a
 * counting wrapper, to see how much work breaking it takes and whether the cached result is used.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/text_layout.hpp"

namespace qov::ui {
namespace {

// Each code point is 5 px wide at size 10.
std::vector<std::string> lines_of(const std::string& text, float width, Wrap wrap = Wrap::Word) {
  const FixedWidthMetrics m(0.5f);
  std::vector<std::string> out;
  for (const TextLine& l : break_lines(text, 10, false, wrap, width, m)) {
    // begin and end are byte offsets into the text, so they can be used for substr even when the
    // letters take two bytes.
    out.push_back(text.substr(l.begin, l.end - l.begin));
  }
  return out;
}

TEST(TextLayout, breaks_lines_where_a_reader_expects) {
  struct Case {
    const char* name;
    std::string text;
    float width;
    std::vector<std::string> lines;
  };
  // At 45 px, "один два" takes 40 and a third word would make it 60. The Cyrillic case needs 20 px
  // a word; counted in bytes a word would be 40 and would be split at 25.
  const std::vector<Case> cases = {
      {"fits on one line", "один два", 100, {"один два"}},
      {"breaks at the space that overflows", "один два три", 45, {"один два", "три"}},
      {"exact fit does not wrap", "abcd efgh", 45, {"abcd efgh"}},
      {"hard breaks are kept, empty lines too", "a\n\nb", 100, {"a", "", "b"}},
      {"carriage return before a line feed is dropped", "a\r\nb", 100, {"a", "b"}},
      {"a word longer than the line is split", "abcdefghij", 20, {"abcd", "efgh", "ij"}},
      {"long word after a short one starts a new line", "ab cdefghij", 20, {"ab", "cdef", "ghij"}},
      {"leading spaces of a paragraph stay", "  ab", 100, {"  ab"}},
      {"Cyrillic counts code points, not bytes", "ёжик ёжик", 25, {"ёжик", "ёжик"}},
      {"empty text is one empty line", "", 100, {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.text, c.width), c.lines) << c.name;
}

TEST(TextLayout, spaces_at_a_break_do_not_widen_the_line) {
  const FixedWidthMetrics m(0.5f);
  // The three spaces fill the line to exactly 30 px, and "def" goes to the next one. The first
  // line still reports 15, the width of its letters.
  const auto lines = break_lines("abc   def", 10, false, Wrap::Word, 30, m);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FLOAT_EQ(lines[0].width, 15);
  EXPECT_FLOAT_EQ(lines[1].width, 15);
}

TEST(TextLayout, no_wrap_keeps_one_line_per_paragraph) {
  // The text needs 60 px and gets 10: without wrapping the width has no say.
  EXPECT_EQ(lines_of("один два три", 10, Wrap::None), std::vector<std::string>{"один два три"});
}

TEST(TextLayout, ellipsis_cuts_one_line_to_the_width_with_the_mark_inside_it) {
  const FixedWidthMetrics m(0.5f);  // 5 px a code point, "…" too
  struct Case {
    const char* name;
    std::string text;
    float width;
    // The part of the text before the mark; the mark itself is reported by the ellipsis flag and
    // is not in the byte range.
    std::string kept;
    bool cut;
  };
  // 30 px are six places, five letters and the mark. At 25 px four places are left for text, "абв"
  // and a space, and the space is dropped. At 7 px there is room for the mark alone.
  const std::vector<Case> cases = {
      {"fits whole", "абв где", 35, "абв где", false},
      {"cut, the mark takes the last place", "абвгдеж", 30, "абвгд", true},
      {"no space before the mark", "абв где", 25, "абв", true},
      {"too narrow for any letter keeps the mark", "абв", 7, "", true},
  };
  for (const Case& c : cases) {
    const auto lines = break_lines(c.text, 10, false, Wrap::Ellipsis, c.width, m);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(c.text.substr(lines[0].begin, lines[0].end - lines[0].begin), c.kept) << c.name;
    EXPECT_EQ(lines[0].ellipsis, c.cut) << c.name;
    EXPECT_LE(lines[0].width, c.width) << c.name;
  }
}

// Counts the bytes it is asked to measure.
class CountingMetrics final : public TextMetrics {
 public:
  float width(std::string_view text, float size, bool bold) const override {
    measured += text.size();
    return inner.width(text, size, bold);
  }
  FixedWidthMetrics inner{0.5f};
  // Mutable, because width is const in the interface and still has to count.
  mutable std::size_t measured = 0;
};

TEST(TextLayout, a_huge_text_without_spaces_is_measured_once_and_broken_once_per_width) {
  const std::string text(200'000, 'x');
  CountingMetrics m;
  const std::vector<TextLine> lines = break_lines_cached(text, 10, false, Wrap::Word, 400, m);
  // 400 px hold 80 letters, and 200000 / 80 = 2500.
  ASSERT_EQ(lines.size(), 2500u);
  EXPECT_EQ(lines.back().end, text.size());
  // Measuring the growing line again for each letter would cost about 40 times the text; the limit
  // of three leaves room only for a few passes.
  EXPECT_LT(m.measured, 3 * text.size()) << "each line was measured again for every character";
  m.measured = 0;
  EXPECT_EQ(break_lines_cached(text, 10, false, Wrap::Word, 400, m).size(), 2500u);
  EXPECT_EQ(m.measured, 0u) << "the same text at the same width is not broken again";
  // The width is part of what the cache goes by: 200 px hold 40 letters, so the text is broken
  // again into twice as many lines.
  EXPECT_EQ(break_lines_cached(text, 10, false, Wrap::Word, 200, m).size(), 5000u);
  EXPECT_GT(m.measured, 0u);
}

}  // namespace
}  // namespace qov::ui
