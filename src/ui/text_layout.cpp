#include "ui/text_layout.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace qov::ui {
namespace {

constexpr float kSlack = 0.01f;

std::size_t next_code_point(std::string_view s, std::size_t i) {
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

class Breaker {
 public:
  Breaker(std::string_view text, float size, bool bold, float max_width, const TextMetrics& m,
          std::vector<TextLine>& out)
      : text_(text), size_(size), bold_(bold), max_(max_width), m_(m), out_(out) {}

  float measure(std::size_t b, std::size_t e) const { return m_.width(text_.substr(b, e - b), size_, bold_); }

  // Lays out text_[begin, end), a paragraph without '\n'.
  void paragraph(std::size_t begin, std::size_t end) {
    std::size_t line_begin = begin;
    std::size_t line_end = begin;  // end of the last word placed on the line
    float line_width = 0;
    bool has_word = false;
    std::size_t i = begin;
    while (i < end) {
      std::size_t j = i;
      const bool space = text_[i] == ' ';
      while (j < end && (text_[j] == ' ') == space) ++j;
      if (space) {
        i = j;
        continue;
      }
      // Word [i, j); the spaces between the line's last word and it are [line_end, i).
      const float gap = measure(line_end, i);
      const float word = measure(i, j);
      if (!has_word && line_begin == begin && line_width == 0) {
        // Leading spaces of a paragraph stay on its first line.
        if (gap + word <= max_ + kSlack) {
          line_width = gap + word;
          line_end = j;
          has_word = true;
          i = j;
          continue;
        }
      } else if (has_word && line_width + gap + word <= max_ + kSlack) {
        line_width += gap + word;
        line_end = j;
        i = j;
        continue;
      }
      if (has_word) {
        out_.push_back({line_begin, line_end, line_width});
        line_begin = i;
        line_end = i;
        line_width = 0;
        has_word = false;
      }
      if (word <= max_ + kSlack) {
        line_begin = i;
        line_width = word;
        line_end = j;
        has_word = true;
      } else {
        split_long_word(i, j, line_begin, line_end, line_width);
        has_word = true;
      }
      i = j;
    }
    out_.push_back({line_begin, has_word ? line_end : end, has_word ? line_width : measure(line_begin, end)});
  }

 private:
  // Places a word wider than the line code point by code point; the tail stays open on the last line.
  void split_long_word(std::size_t b, std::size_t e, std::size_t& line_begin, std::size_t& line_end,
                       float& line_width) {
    // Advances add up (the fonts have no kerning), so the line's width grows by one code point at a
    // time instead of measuring the line again for each.
    std::size_t start = b;
    std::size_t k = b;
    float w = 0;
    while (k < e) {
      const std::size_t n = next_code_point(text_, k);
      const float advance = measure(k, n);
      const float w2 = w + advance;
      if (w2 > max_ + kSlack && k > start) {
        out_.push_back({start, k, w});
        start = k;
        w = advance;
      } else {
        w = w2;
      }
      k = n;
    }
    line_begin = start;
    line_end = e;
    line_width = w;
  }

  std::string_view text_;
  float size_;
  bool bold_;
  float max_;
  const TextMetrics& m_;
  std::vector<TextLine>& out_;
};

}  // namespace

float FixedWidthMetrics::width(std::string_view text, float size, bool /*bold*/) const {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return static_cast<float>(n) * size * factor_;
}

namespace {

struct CachedLines {
  std::string text;
  const TextMetrics* metrics = nullptr;
  float size = 0;
  bool bold = false;
  Wrap wrap = Wrap::Word;
  float max_width = 0;
  std::vector<TextLine> lines;
};

}  // namespace

std::vector<TextLine> break_lines_cached(std::string_view text, float size, bool bold, Wrap wrap,
                                         float max_width, const TextMetrics& metrics) {
  if (text.size() < kCachedTextBytes) return break_lines(text, size, bold, wrap, max_width, metrics);
  // A few long texts, the most recent first; layout runs on one thread per window.
  thread_local std::vector<CachedLines> cache;
  for (std::size_t i = 0; i < cache.size(); ++i) {
    const CachedLines& c = cache[i];
    if (c.metrics == &metrics && c.size == size && c.bold == bold && c.wrap == wrap &&
        c.max_width == max_width && c.text == text) {
      std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i),
                  cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return cache.front().lines;
    }
  }
  CachedLines c{std::string(text),
                &metrics,
                size,
                bold,
                wrap,
                max_width,
                break_lines(text, size, bold, wrap, max_width, metrics)};
  cache.insert(cache.begin(), std::move(c));
  if (cache.size() > kCachedTexts) cache.pop_back();
  return cache.front().lines;
}

namespace {

std::vector<TextLine> cut_line(std::string_view text, float size, bool bold, float max_width,
                               const TextMetrics& metrics) {
  const float whole = metrics.width(text, size, bold);
  if (!std::isfinite(max_width) || whole <= max_width + kSlack) return {{0, text.size(), whole, false}};
  constexpr std::string_view kMark = "…";
  const float mark = metrics.width(kMark, size, bold);
  // Advances add up (the fonts have no kerning), as where a long word is split.
  std::size_t end = 0;
  float width = 0;
  while (end < text.size()) {
    const std::size_t next = next_code_point(text, end);
    const float advance = metrics.width(text.substr(end, next - end), size, bold);
    if (width + advance + mark > max_width + kSlack) break;
    width += advance;
    end = next;
  }
  std::size_t kept = end;
  while (kept > 0 && text[kept - 1] == ' ') --kept;  // no space before the mark
  if (kept != end) width = metrics.width(text.substr(0, kept), size, bold);
  return {{0, kept, width + mark, true}};
}

}  // namespace

std::vector<TextLine> break_lines(std::string_view text, float size, bool bold, Wrap wrap, float max_width,
                                  const TextMetrics& metrics) {
  if (wrap == Wrap::Ellipsis) return cut_line(text, size, bold, max_width, metrics);
  std::vector<TextLine> lines;
  Breaker breaker(text, size, bold, wrap == Wrap::Word ? max_width : kInfinite, metrics, lines);
  std::size_t begin = 0;
  while (true) {
    const std::size_t nl = text.find('\n', begin);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::size_t para_end = end;
    if (para_end > begin && text[para_end - 1] == '\r') --para_end;
    breaker.paragraph(begin, para_end);
    if (nl == std::string_view::npos) break;
    begin = nl + 1;
  }
  return lines;
}

}  // namespace qov::ui
