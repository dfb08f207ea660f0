/*
 * Fills the toolkit's style structs from the palette constants. Container styles mostly come from
 * box(), while button and input styles choose their colours by widget status, and some also by a
 * selected flag. The functions keep no state, and only the two input styles read the theme they
 * are given.
 */
#include "views/theme.hpp"

namespace qov::views {
namespace {

using ui::Border;
using ui::ButtonStatus;
using ui::ButtonStyle;
using ui::Color;
using ui::ContainerStyle;
using ui::InputStatus;
using ui::Radius;
namespace p = palette;

// An empty optional is handed on as it is, so the login background sets no text colour. Border
// colour and width keep the struct's defaults; a caller that wants a line adds it afterwards, as
// login_card_style does.
ContainerStyle box(std::optional<Color> text, std::optional<Color> background, float radius) {
  ContainerStyle s;
  s.text_color = text;
  s.background = background;
  s.border.radius = Radius(radius);
  return s;
}

Border no_border(float radius) {
  return Border{Color::transparent(), 0, Radius(radius)};
}

}  // namespace

ContainerStyle login_background_style(const ui::Theme&) {
  return box(std::nullopt, p::window_background, 0);
}

ContainerStyle login_card_style(const ui::Theme&) {
  ContainerStyle s = box(p::text, p::panel, 16);
  s.border.color = p::border;
  s.border.width = 1;
  return s;
}

ContainerStyle panel_style(const ui::Theme&) {
  return box(p::text, p::panel, 0);
}
ContainerStyle chat_pane_style(const ui::Theme&) {
  return box(p::text, p::deep_panel, 0);
}
ContainerStyle subtle_box_style(const ui::Theme&) {
  return box(p::muted_text, p::raised, 10);
}
ContainerStyle quote_box_style(const ui::Theme&) {
  return box(p::muted_text, p::panel, 6);
}
ContainerStyle error_banner_style(const ui::Theme&) {
  return box(p::text, p::error_background, 6);
}
ContainerStyle info_banner_style(const ui::Theme&) {
  return box(p::text, p::info_background, 6);
}
ContainerStyle alert_box_style(const ui::Theme&) {
  return box(p::text, p::alert_background, 6);
}
ContainerStyle unread_badge_style(const ui::Theme&) {
  return box(p::white, p::accent, 10);
}

// Half the side as radius makes a square a circle: size 40 gives 20. The widget's width and height
// must therefore both equal size.
ContainerStyle avatar_circle_style(const ui::Theme&, Color color, float size) {
  return box(p::white, color, size * 0.5f);
}

// The radius stays 14 whatever the size, so squares with sides above 28 get rounded corners
// instead of becoming circles.
ContainerStyle info_avatar_style(const ui::Theme&, Color color) {
  return box(p::white, color, 14);
}

// deleted outranks own for the fill but not for the shape: a deleted own message gets the raised
// colour and keeps the own-side corner.
ContainerStyle message_bubble_style(const ui::Theme&, bool deleted, bool own, bool highlighted) {
  ContainerStyle s;
  s.text_color = p::text;
  s.background = deleted ? p::raised : (own ? p::accent : p::other_bubble);
  // The bottom corner on the sender's side is the sharp one.
  s.border.radius = own ? Radius(14, 14, 4, 14) : Radius(14, 14, 14, 4);
  s.border.width = highlighted ? 2 : 1;
  // An own bubble is normally filled with accent, so an accent highlight would not show on it; own
  // messages get white instead.
  if (highlighted) {
    s.border.color = own ? p::white : p::accent;
  } else {
    // An own message that is not deleted gets a border in its fill colour, so no outline shows.
    // The rest get the neutral border.
    s.border.color = (own && !deleted) ? p::accent : p::border;
  }
  return s;
}

ButtonStyle primary_button_style(const ui::Theme&, ButtonStatus status) {
  ButtonStyle s;
  s.background = status == ButtonStatus::Hovered    ? p::accent_hover
                 : status == ButtonStatus::Disabled ? p::accent.with_alpha(0.5f)
                                                    : p::accent;
  s.text_color = p::white;
  s.border = no_border(8);
  return s;
}

// Hover changes only the fill and disabled changes only the text; the border is the same in every
// status.
ButtonStyle secondary_button_style(const ui::Theme&, ButtonStatus status) {
  ButtonStyle s;
  s.background = status == ButtonStatus::Hovered ? p::raised : p::panel;
  s.text_color = status == ButtonStatus::Disabled ? p::muted_text : p::text;
  s.border = Border{p::secondary_border, 1, Radius(8)};
  return s;
}

// selected is tested before hover, so a selected row looks the same under the pointer.
ButtonStyle list_row_button_style(const ui::Theme&, ButtonStatus status, bool selected) {
  ButtonStyle s;
  s.background = selected ? p::selected : status == ButtonStatus::Hovered ? p::raised : Color::transparent();
  s.text_color = p::text;
  s.border = no_border(12);
  return s;
}

// selected outranks hover for fill and text, and the border ignores hover altogether, so only an
// unselected chip reacts to the pointer.
ButtonStyle chip_button_style(const ui::Theme&, ButtonStatus status, bool selected) {
  const bool hovered = status == ButtonStatus::Hovered;
  ButtonStyle s;
  s.background = selected ? p::selected : (hovered ? p::raised : p::panel);
  s.text_color = selected ? p::accent : (hovered ? p::text : p::muted_text);
  s.border = Border{selected ? p::accent : p::border, 1, Radius(16)};
  return s;
}

ui::TextInputStyle text_input_style(const ui::Theme& theme, InputStatus status) {
  const bool focused = status == InputStatus::Focused;
  ui::TextInputStyle s;
  s.background = focused ? p::panel : p::raised;
  s.border = Border{focused ? p::accent : p::border, 1, Radius(10)};
  s.icon = theme.background_weak_text;
  s.placeholder = p::muted_text;
  s.value = p::text;
  s.selection = theme.primary_weak;
  return s;
}

// Unlike text_input_style, the fill stays the same and focus shows only in the border.
ui::EditorStyle editor_style(const ui::Theme& theme, InputStatus status) {
  ui::EditorStyle s;
  s.background = p::panel;
  s.border = Border{status == InputStatus::Focused ? p::accent : p::border, 1, Radius(12)};
  s.placeholder = p::muted_text;
  s.value = p::text;
  s.selection = theme.primary_weak;
  return s;
}

}  // namespace qov::views
