#include "ui/editor_lines.hpp"

#include <algorithm>
#include <cmath>

#include "ui/text_layout.hpp"

namespace qov::ui {
namespace {

bool continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t previous_code_point(std::string_view s, std::size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && continuation(s[i])) --i;
  return i;
}

std::size_t next_code_point(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && continuation(s[i])) ++i;
  return i;
}

}  // namespace

EditorLines::EditorLines(std::string_view text, float size, float width, const TextMetrics& metrics)
    : text_(text), size_(size), metrics_(metrics) {
  const std::vector<TextLine> broken =
      break_lines(text, size, false, Wrap::Word, std::max(width, 1.0f), metrics);
  lines_.reserve(broken.size());
  std::size_t paragraph = 0;  // start of the paragraph the next line opens, if it opens one
  for (std::size_t i = 0; i < broken.size(); ++i) {
    Line l;
    // Leading spaces that do not fit before the first word are the line's all the same: the caret
    // reaches them.
    l.begin = i == 0 || !lines_.back().soft ? paragraph : broken[i].begin;
    l.end = std::max(l.begin, broken[i].end);
    if (i + 1 == broken.size()) {
      l.stop = text.size();
    } else {
      const std::size_t next = broken[i + 1].begin;
      // A line feed lies only between this line and the next, never further: each byte is looked at once.
      const std::size_t gap = text.substr(l.end, next > l.end ? next - l.end : 0).find('\n');
      if (gap != std::string_view::npos) {
        l.stop = l.end + gap;
        paragraph = l.stop + 1;
      } else {
        // The caret stays before the break (its space, or the last letter of a broken word), so the end
        // of this line and the start of the next are two places.
        l.soft = true;
        l.stop = std::max(l.begin, previous_code_point(text, next));
      }
    }
    lines_.push_back(l);
  }
}

std::size_t EditorLines::line_of(std::size_t offset) const {
  const auto it = std::upper_bound(lines_.begin(), lines_.end(), offset,
                                   [](std::size_t o, const Line& l) { return o < l.begin; });
  return it == lines_.begin() ? 0 : static_cast<std::size_t>(it - lines_.begin()) - 1;
}

float EditorLines::x_in_line(std::size_t line, std::size_t offset) const {
  const Line& l = lines_[line];
  const std::size_t to = std::clamp(offset, l.begin, l.soft ? lines_[line + 1].begin : l.stop);
  return metrics_.width(text_.substr(l.begin, to - l.begin), size_, false);
}

float EditorLines::x_of(std::size_t offset) const {
  return x_in_line(line_of(offset), offset);
}

std::size_t EditorLines::offset_at(std::size_t line, float x) const {
  const Line& l = lines_[std::min(line, lines_.size() - 1)];
  std::size_t best = l.begin;
  float best_x = 0;
  for (std::size_t p = l.begin; p < l.stop;) {
    const std::size_t n = next_code_point(text_, p);
    const float nx = metrics_.width(text_.substr(l.begin, n - l.begin), size_, false);
    if (nx >= x) return std::fabs(nx - x) < std::fabs(x - best_x) ? n : best;
    best = n;
    best_x = nx;
    p = n;
  }
  return best;
}

std::size_t EditorLines::move_vertical(std::size_t offset, int delta, float x) const {
  const long target = static_cast<long>(line_of(offset)) + delta;
  if (target < 0) return 0;
  if (target >= static_cast<long>(lines_.size())) return text_.size();
  return offset_at(static_cast<std::size_t>(target), x);
}

}  // namespace qov::ui
