/*
 * Describes how widgets look as values with member-wise equality, and declares the functions that
 * produce the defaults. A Theme and a status go in, a complete style comes out by value, so
 * callers can alter their copy without touching the theme.
 */
#pragma once
// Style values of containers, buttons, text inputs and editors; plain data so tests compare them.

#include <optional>

#include "ui/color.hpp"

namespace qov::ui {

// Corners run clockwise from the top left. fill_rounded_rect limits each to half the shorter side:
// 15 on a 40 by 20 box is drawn as 10.
struct Radius {
  float top_left = 0;
  float top_right = 0;
  float bottom_right = 0;
  float bottom_left = 0;

  constexpr Radius() = default;
  // Not explicit, so a plain number converts to four equal corners.
  constexpr Radius(float all) : top_left(all), top_right(all), bottom_right(all), bottom_left(all) {}
  constexpr Radius(float tl, float tr, float br, float bl)
      : top_left(tl), top_right(tr), bottom_right(br), bottom_left(bl) {}
  bool operator==(const Radius&) const = default;
};

struct Border {
  Color color = Color::transparent();
  float width = 0;
  Radius radius;
  bool operator==(const Border&) const = default;
};

struct Shadow {
  Color color = Color::transparent();
  float offset_x = 0;
  float offset_y = 0;
  float blur = 0;
  bool operator==(const Shadow&) const = default;
};

struct ContainerStyle {
  // Empty differs from transparent: the two compare unequal.
  std::optional<Color> text_color;
  std::optional<Color> background;
  Border border;
  Shadow shadow;
  bool operator==(const ContainerStyle&) const = default;
};

// default_button_style gives Active and Pressed the same fill.
enum class ButtonStatus { Active, Hovered, Pressed, Disabled };

struct ButtonStyle {
  std::optional<Color> background;
  Color text_color = Color::white();
  Border border;
  bool operator==(const ButtonStyle&) const = default;
};

// Focused wins over hovered.
enum class InputStatus { Active, Hovered, Focused, Disabled };

struct TextInputStyle {
  Color background;
  Border border;
  Color icon;
  Color placeholder;
  Color value;
  Color selection;
  bool operator==(const TextInputStyle&) const = default;
};

// default_editor_style fills this by position, so reordering the fields means changing it too.
struct EditorStyle {
  Color background;
  Border border;
  Color placeholder;
  Color value;
  Color selection;
  bool operator==(const EditorStyle&) const = default;
};

// The toolkit's built-in dark theme: the colours unstyled widgets use and the few that styled ones borrow.
struct Theme {
  // dark_theme names these in its initialiser, which C++ requires to follow this order.
  Color background;
  Color text;
  Color primary;
  Color primary_strong;
  Color primary_weak;
  Color background_weak;
  Color background_weak_text;
  Color background_strong;
  Color muted_text;
};

// Refers to one static object, built on the first call.
const Theme& dark_theme();

ButtonStyle default_button_style(const Theme& theme, ButtonStatus status);
TextInputStyle default_text_input_style(const Theme& theme, InputStatus status);
EditorStyle default_editor_style(const Theme& theme, InputStatus status);

}  // namespace qov::ui
