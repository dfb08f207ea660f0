#pragma once
// The lines an editor shows: its text broken at '\n' and wrapped at the box width on word boundaries
// (a word longer than the width is broken), with the caret's place on them. Only the drawing wraps: the
// text keeps exactly what was typed.

#include <cstddef>
#include <string_view>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/node.hpp"
#include "ui/text_metrics.hpp"

namespace qov::ui {

// Line height of an editor's text, the same factor as text nodes.
inline float editor_line_height(float text_size) {
  return text_size * 1.3f;
}
// The width the text wraps at inside a box: one pixel stays free for the caret after a full line.
inline float editor_wrap_width(float box_width, const Padding& padding) {
  return box_width - padding.horizontal() - 1.0f;
}

class EditorLines {
 public:
  struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;   // end of the drawn text: without the spaces of a soft break and without '\n'
    std::size_t stop = 0;  // the last caret offset on this line
    bool soft = false;     // the line wraps into the next one
  };

  EditorLines(std::string_view text, float size, float width, const TextMetrics& metrics);
  // The lines of `text`, which differs from the text these lines were made for (of `old_size` bytes) only
  // after its first `prefix` bytes and before its last `suffix` ones: the lines before and after the
  // change are kept, only those around it are broken again, so a key costs the lines it touches.
  void edit(std::string_view text, std::size_t prefix, std::size_t suffix, std::size_t old_size);

  const std::vector<Line>& lines() const { return lines_; }
  std::size_t line_of(std::size_t offset) const;
  // The caret's x relative to the start of its line.
  float x_of(std::size_t offset) const;
  // Width of the text of line `line` up to `offset` (clamped to the line).
  float x_in_line(std::size_t line, std::size_t offset) const;
  // The caret offset on `line` closest to `x`.
  std::size_t offset_at(std::size_t line, float x) const;
  // The offset `delta` lines above (negative) or below at about `x`; past the first line the start of
  // the text, past the last its end.
  std::size_t move_vertical(std::size_t offset, int delta, float x) const;
  std::size_t line_start(std::size_t offset) const { return lines_[line_of(offset)].begin; }
  std::size_t line_stop(std::size_t offset) const { return lines_[line_of(offset)].stop; }
  float content_height(float line_height) const { return static_cast<float>(lines_.size()) * line_height; }

 private:
  // The lines from the broken ones.
  void place();
  // Whether breaking may start afresh at the broken line `k` of the old text, whose first `prefix` bytes
  // are kept: everything that decided where it starts lies before the change.
  bool fresh_start(std::size_t k, std::size_t prefix) const;

  std::string_view text_;
  float size_;
  float width_;
  const TextMetrics& metrics_;
  std::vector<TextLine> broken_;
  std::vector<Line> lines_;
};

}  // namespace qov::ui
