#pragma once
// Keyboard values handed to subscriptions and to an editor's key binding.

#include <string>

namespace qov::ui {

enum class Key { Enter, Escape, ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Tab, Backspace, Delete, Other };

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool logo = false;
  bool any() const { return shift || ctrl || alt || logo; }
  bool operator==(const Modifiers&) const = default;
};

struct KeyEvent {
  enum class Kind { Pressed, Released };
  Kind kind = Kind::Pressed;
  Key key = Key::Other;
  Modifiers modifiers;
  bool repeat = false;
  int scancode = 0;
};

// A key press seen by an editor; `focused` tells whether the editor had the keyboard.
struct KeyPress {
  Key key = Key::Other;
  Modifiers modifiers;
  bool repeat = false;
  bool focused = true;
};

}  // namespace qov::ui
