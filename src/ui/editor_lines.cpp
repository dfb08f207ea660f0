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
    : text_(text), size_(size), width_(std::max(width, 1.0f)), metrics_(metrics) {
  broken_ = break_lines(text, size, false, Wrap::Word, width_, metrics);
  place();
}

bool EditorLines::fresh_start(std::size_t k, std::size_t prefix) const {
  const std::size_t b = broken_[k].begin;
  if (b == 0 || text_[b - 1] == '\n') return true;  // a paragraph's start
  // Within a paragraph, only after a space (never inside a broken word), and only when the word that did
  // not fit on the line before is whole before the change: that word decided the break.
  if (text_[b - 1] != ' ') return false;
  const std::size_t word_end = text_.find_first_of(" \n", b);
  return word_end != std::string_view::npos && word_end < prefix;
}

void EditorLines::edit(std::string_view text, std::size_t prefix, std::size_t suffix, std::size_t old_size) {
  // The old text's kept start is the new one's: the restart is found in the new text.
  text_ = text;
  const std::vector<TextLine>& old = broken_;
  const auto after = std::upper_bound(old.begin(), old.end(), prefix,
                                      [](std::size_t o, const TextLine& l) { return o < l.begin; });
  std::size_t k = after == old.begin() ? 0 : static_cast<std::size_t>(after - old.begin()) - 1;
  while (k > 0 && !fresh_start(k, prefix)) --k;
  std::vector<TextLine> out(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(k));
  const std::size_t new_size = text.size();
  const std::size_t changed_end = new_size - suffix;  // the new text's [prefix, changed_end) is new
  const auto shifted = [](TextLine l, std::size_t by_add, std::size_t by_sub) {
    l.begin = l.begin + by_add - by_sub;
    l.end = l.end + by_add - by_sub;
    return l;
  };
  constexpr std::size_t kWindow = 4096;
  std::size_t r = k == 0 ? 0 : old[k].begin;
  while (true) {
    const std::size_t end = std::min(new_size, std::max(r, changed_end) + kWindow);
    const std::vector<TextLine> got =
        break_lines(text.substr(r, end - r), size_, false, Wrap::Word, width_, metrics_);
    if (end == new_size) {
      for (const TextLine& l : got) out.push_back(shifted(l, r, 0));
      break;
    }
    // The last two lines may have met the window's end inside a word: they are broken again in the next.
    const std::size_t valid = got.size() > 2 ? got.size() - 2 : 0;
    bool synced = false;
    for (std::size_t j = 0; j < valid && !synced; ++j) {
      const std::size_t q = r + got[j].begin;
      // A line that starts where an old one did, both past the change: from there on all is as it was.
      if (q > changed_end) {
        const std::size_t q_old = q + old_size - new_size;
        const auto m = std::lower_bound(old.begin(), old.end(), q_old,
                                        [](const TextLine& l, std::size_t o) { return l.begin < o; });
        if (m != old.end() && m->begin == q_old) {
          for (std::size_t i = 0; i < j; ++i) out.push_back(shifted(got[i], r, 0));
          for (auto it = m; it != old.end(); ++it) out.push_back(shifted(*it, new_size, old_size));
          synced = true;
        }
      }
    }
    if (synced) break;
    if (valid == 0) {
      // A window without a whole line: one long enough to hold one.
      const std::vector<TextLine> rest =
          break_lines(text.substr(r), size_, false, Wrap::Word, width_, metrics_);
      for (const TextLine& l : rest) out.push_back(shifted(l, r, 0));
      break;
    }
    for (std::size_t i = 0; i < valid; ++i) out.push_back(shifted(got[i], r, 0));
    r += got[valid].begin;
  }
  broken_ = std::move(out);
  place();
}

void EditorLines::place() {
  const std::string_view text = text_;
  const std::vector<TextLine>& broken = broken_;
  lines_.clear();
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
