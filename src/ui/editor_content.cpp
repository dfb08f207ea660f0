/*
 * Keeps an editor's text with the caret and selection offsets: constructing a content draws a new
 * revision, while applying a widget's action keeps it and moves both offsets onto UTF-8
 * boundaries.
 */
#include "ui/editor_content.hpp"

#include <algorithm>
#include <atomic>

namespace qov::ui {
namespace {

std::uint64_t next_revision() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

// Moves a byte offset back to the start of the UTF-8 sequence it falls in.
std::size_t to_boundary(const std::string& text, std::size_t offset) {
  // In "aя" (three bytes) offset 2 falls on a continuation byte and becomes 1, while offset 3
  // stays as the end.
  offset = std::min(offset, text.size());
  while (offset > 0 && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
    --offset;
  }
  return offset;
}

}  // namespace

EditorContent::EditorContent() : revision_(next_revision()) {}

EditorContent::EditorContent(std::string_view text)
    : text_(text), cursor_(text_.size()), anchor_(text_.size()), revision_(next_revision()) {}

void EditorContent::perform(const EditorAction& action) {
  text_ = action.text;
  // The text must be replaced first, because both offsets are clamped against the new one.
  cursor_ = to_boundary(text_, action.cursor);
  anchor_ = to_boundary(text_, action.anchor);
}

CursorPosition EditorContent::cursor_position() const {
  CursorPosition pos;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < cursor_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++pos.line;
      line_start = i + 1;
    }
  }
  pos.column = cursor_ - line_start;
  return pos;
}

}  // namespace qov::ui
