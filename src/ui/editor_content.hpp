#pragma once
// The content of a multi-line editor, owned by the application and changed only by applying actions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qov::ui {

// What the editor widget reports after the user typed, moved or selected: its whole new state.
struct EditorAction {
  std::string text;
  std::size_t cursor = 0;  // byte offset
  std::size_t anchor = 0;  // byte offset of the selection's other end; equal to cursor without selection
  bool edit = false;       // the text changed
  bool operator==(const EditorAction&) const = default;
};

struct CursorPosition {
  std::size_t line = 0;
  std::size_t column = 0;  // bytes from the start of the line
  bool operator==(const CursorPosition&) const = default;
};

class EditorContent {
 public:
  EditorContent();
  // A new content: a fresh revision, the cursor at the end of the text.
  explicit EditorContent(std::string_view text);

  void perform(const EditorAction& action);

  const std::string& text() const { return text_; }
  std::size_t cursor_offset() const { return cursor_; }
  std::size_t anchor_offset() const { return anchor_; }
  CursorPosition cursor_position() const;
  // Changes whenever the application replaces the content, never when it applies the widget's actions.
  std::uint64_t revision() const { return revision_; }

 private:
  std::string text_;
  std::size_t cursor_ = 0;
  std::size_t anchor_ = 0;
  std::uint64_t revision_ = 0;
};

}  // namespace qov::ui
