/*
 * Turns float colours into packed 32-bit values and derives the default look of buttons, text
 * inputs and editors from a theme. Each style function fills in a base look, then lets the status
 * replace parts of it; the editor's look is taken from the text input's, so a change there reaches
 * both.
 */
#include "ui/style.hpp"

namespace qov::ui {

std::uint32_t Color::packed() const {
  // Clamps to 0..1 before scaling, so a channel can't spill into its neighbour; adding 0.5 rounds,
  // so 0.5 becomes 128.
  auto byte = [](float v) {
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    return static_cast<std::uint32_t>(v * 255.0f + 0.5f);
  };
  // Red sits in the lowest byte, the order quad_at unpacks: opaque red is 0xFF0000FF.
  return (byte(a) << 24) | (byte(b) << 16) | (byte(g) << 8) | byte(r);
}

const Theme& dark_theme() {
  static const Theme theme{
      .background = Color::rgb(0x202225),
      .text = Color::rgb(0xE6E6E6),
      .primary = Color::rgb(0x5865F2),
      .primary_strong = Color::rgb(0x7782F5),
      .primary_weak = Color::rgb(0x3A4390),
      .background_weak = Color::rgb(0x2E3035),
      .background_weak_text = Color::rgb(0x9A9CA1),
      .background_strong = Color::rgb(0x43464C),
      .muted_text = Color::rgb(0x8E9297),
  };
  return theme;
}

ButtonStyle default_button_style(const Theme& t, ButtonStatus status) {
  ButtonStyle s;
  s.text_color = Color::white();
  s.border.radius = Radius(2);
  switch (status) {
    case ButtonStatus::Active:
    case ButtonStatus::Pressed:
      s.background = t.primary;
      break;
    case ButtonStatus::Hovered:
      s.background = t.primary_strong;
      break;
    case ButtonStatus::Disabled:
      s.background = t.primary.with_alpha(0.5f);
      s.text_color = Color::white().with_alpha(0.5f);
      break;
  }
  return s;
}

TextInputStyle default_text_input_style(const Theme& t, InputStatus status) {
  TextInputStyle s;
  s.background = t.background;
  s.border = Border{t.background_strong, 1, Radius(2)};
  s.icon = t.background_weak_text;
  s.placeholder = t.muted_text;
  s.value = t.text;
  s.selection = t.primary_weak;
  // At most one of these matches; Disabled keeps the base border.
  if (status == InputStatus::Hovered) s.border.color = t.background_weak_text;
  if (status == InputStatus::Focused) s.border.color = t.primary_strong;
  if (status == InputStatus::Disabled) {
    s.background = t.background_weak;
    s.value = t.muted_text;
  }
  return s;
}

EditorStyle default_editor_style(const Theme& t, InputStatus status) {
  const TextInputStyle i = default_text_input_style(t, status);
  // Filled by position: swapped colours would still compile.
  return EditorStyle{i.background, i.border, i.placeholder, i.value, i.selection};
}

}  // namespace qov::ui
