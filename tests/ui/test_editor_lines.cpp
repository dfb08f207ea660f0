#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/editor_lines.hpp"

namespace qov::ui {
namespace {

// Each code point is 5 px wide at size 10.
const FixedWidthMetrics kMetrics(0.5f);

struct Shown {
  std::string text;
  std::size_t stop;
  bool soft;
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown(const std::string& text, float width) {
  std::vector<Shown> out;
  const EditorLines lines(text, 10, width, kMetrics);
  for (const EditorLines::Line& l : lines.lines()) {
    out.push_back({text.substr(l.begin, l.end - l.begin), l.stop, l.soft});
  }
  return out;
}

TEST(EditorLines, wraps_on_words_breaks_long_words_and_keeps_hard_lines) {
  struct Case {
    const char* name;
    std::string text;
    float width;
    std::vector<Shown> lines;
  };
  const std::vector<Case> cases = {
      {"empty text is one line", "", 100, {{"", 0, false}}},
      {"wraps before the word that overflows; the caret stops before the space",
       "hello world",
       30,
       {{"hello", 5, true}, {"world", 11, false}}},
      {"a word longer than the box is broken",
       "abcdefghij",
       20,
       {{"abcd", 3, true}, {"efgh", 7, true}, {"ij", 10, false}}},
      {"hard lines stop at their line feed", "раз\nдва", 100, {{"раз", 6, false}, {"два", 13, false}}},
      {"an empty line between two", "a\n\nb", 100, {{"a", 1, false}, {"", 2, false}, {"b", 4, false}}},
      {"Cyrillic wraps by letters, not bytes", "привет мир", 30, {{"привет", 12, true}, {"мир", 19, false}}},
      {"a line feed after a full line is a hard break",
       "abcd\nef",
       20,
       {{"abcd", 4, false}, {"ef", 7, false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.text, c.width), c.lines) << c.name;
}

// Nothing is added to or dropped from the text: the lines cover it byte for byte, in order.
TEST(EditorLines, lines_cover_the_text_exactly) {
  for (const std::string text : {"один два три четыре пять", "a  b   c", "длинноеслововтексте и ещё",
                                 "x\n\n  y z\n", " начало с пробела"}) {
    for (float width : {12.0f, 20.0f, 33.0f, 1000.0f}) {
      const EditorLines lines(text, 10, width, kMetrics);
      const auto& ls = lines.lines();
      ASSERT_FALSE(ls.empty());
      EXPECT_EQ(ls.front().begin, 0u);
      std::string joined;
      for (std::size_t i = 0; i < ls.size(); ++i) {
        const std::size_t next = i + 1 < ls.size() ? ls[i + 1].begin : text.size();
        EXPECT_LE(ls[i].begin, ls[i].stop) << text << " @" << width;
        EXPECT_LE(ls[i].stop, next) << text << " @" << width;
        joined += text.substr(ls[i].begin, next - ls[i].begin);
      }
      EXPECT_EQ(joined, text) << width;
    }
  }
}

TEST(EditorLines, caret_offsets_map_to_their_line_and_place) {
  const std::string text = "hello world\nok";  // "hello" | "world" (soft), "ok" (hard)
  const EditorLines lines(text, 10, 30, kMetrics);
  ASSERT_EQ(lines.lines().size(), 3u);
  EXPECT_EQ(lines.line_of(0), 0u);
  EXPECT_EQ(lines.line_of(5), 0u);   // before the break's space
  EXPECT_EQ(lines.line_of(6), 1u);   // the start of the wrapped word is on the next line
  EXPECT_EQ(lines.line_of(11), 1u);  // the line feed
  EXPECT_EQ(lines.line_of(12), 2u);
  EXPECT_EQ(lines.line_of(14), 2u);
  EXPECT_FLOAT_EQ(lines.x_of(3), 15);
  EXPECT_FLOAT_EQ(lines.x_of(6), 0);
  EXPECT_FLOAT_EQ(lines.x_of(14), 10);
  EXPECT_EQ(lines.line_start(8), 6u);
  EXPECT_EQ(lines.line_stop(2), 5u);
  EXPECT_EQ(lines.line_stop(8), 11u);
}

TEST(EditorLines, hit_and_vertical_moves_land_on_the_nearest_letter) {
  const std::string text = "ёжик ёлка\nя";  // "ёжик" | "ёлка" (soft) | "я"
  const EditorLines lines(text, 10, 25, kMetrics);
  ASSERT_EQ(lines.lines().size(), 3u);
  EXPECT_EQ(lines.offset_at(0, 0), 0u);
  EXPECT_EQ(lines.offset_at(0, 6), 2u);     // nearer the end of "ё" than its start
  EXPECT_EQ(lines.offset_at(0, 1000), 8u);  // past the end: the stop before the space
  EXPECT_EQ(lines.offset_at(1, 11), 13u);   // "ёл|ка"
  // Up and down keep the x; past the first line the start, past the last the end.
  EXPECT_EQ(lines.move_vertical(13, -1, lines.x_of(13)), 4u);
  EXPECT_EQ(lines.move_vertical(13, 1, lines.x_of(13)), 20u);
  EXPECT_EQ(lines.move_vertical(4, -1, lines.x_of(4)), 0u);
  EXPECT_EQ(lines.move_vertical(18, 5, 0), text.size());
  EXPECT_FLOAT_EQ(lines.content_height(13), 39);
}

// Advances that differ by character and add up, as the fonts' do.
class UnevenMetrics final : public TextMetrics {
 public:
  float width(std::string_view text, float size, bool) const override {
    float w = 0;
    for (unsigned char c : text) {
      if ((c & 0xC0) != 0x80) w += size * (0.3f + 0.1f * static_cast<float>(c % 5));
    }
    return w;
  }
};

std::string edited_piece(unsigned& seed) {
  static const std::vector<std::string> pieces = {"a", "b", "ж", " ", " ", "  ", "\n", "\r\n", "😀", "слово "};
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::string out;
  const unsigned kind = next() % 10;
  if (kind == 0) return std::string(40 + next() % 120, 'w');  // a word longer than the line
  const unsigned n = next() % 6;
  for (unsigned i = 0; i < n; ++i) out += pieces[next() % pieces.size()];
  return out;
}

// Every edit (typed, deleted, pasted, a line feed, a long word, leading spaces) leaves the lines exactly
// as breaking the whole text again makes them.
TEST(EditorLines, an_edit_breaks_again_only_around_the_change_and_gives_the_lines_of_the_whole_text) {
  const UnevenMetrics uneven;
  for (const TextMetrics* metrics :
       {static_cast<const TextMetrics*>(&kMetrics), static_cast<const TextMetrics*>(&uneven)}) {
    for (const float width : {60.0f, 137.0f}) {
      SCOPED_TRACE(width);
      unsigned seed = 11;
      std::string text;
      while (text.size() < 20000) text += edited_piece(seed) + "ab cd ";
      std::string laid = text;
      EditorLines lines(laid, 10, width, *metrics);
      for (int step = 0; step < 300; ++step) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t at = (seed >> 4) % (text.size() + 1);
        seed = seed * 1103515245u + 12345u;
        const std::size_t cut =
            std::min<std::size_t>((seed >> 4) % (step % 7 == 0 ? 400 : 6), text.size() - at);
        std::string next = text.substr(0, at) + edited_piece(seed) + text.substr(at + cut);
        std::size_t prefix = 0;
        while (prefix < std::min(text.size(), next.size()) && text[prefix] == next[prefix]) ++prefix;
        std::size_t suffix = 0;
        while (suffix < std::min(text.size(), next.size()) - prefix &&
               text[text.size() - 1 - suffix] == next[next.size() - 1 - suffix])
          ++suffix;
        const std::size_t old_size = text.size();
        text = next;
        laid = text;
        lines.edit(laid, prefix, suffix, old_size);
        const EditorLines whole(text, 10, width, *metrics);
        ASSERT_EQ(lines.lines().size(), whole.lines().size()) << "step " << step;
        for (std::size_t i = 0; i < whole.lines().size(); ++i) {
          const auto& a = lines.lines()[i];
          const auto& b = whole.lines()[i];
          ASSERT_TRUE(a.begin == b.begin && a.end == b.end && a.stop == b.stop && a.soft == b.soft)
              << "step " << step << " line " << i << ": " << a.begin << "-" << a.end << " vs " << b.begin
              << "-" << b.end;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qov::ui
