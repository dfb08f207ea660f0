/*
 * Offers the style functions in the two shapes that widgets need. Those taking a theme and perhaps
 * a status can be passed by name; those with a selected flag are wrapped by list_row_button and
 * chip_button, which bind the flag and the dark theme and leave a callable of the status alone.
 * The button helpers all end in one template, so they share secondary_button_style and differ in
 * text size, colour and padding.
 */
#pragma once
// The fixed dark look of every screen: the palette, the named style functions and the two button helpers.
// Styles are plain values; the toolkit's dark theme only lends the input icon and selection colours.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/element.hpp"
#include "ui/style.hpp"

namespace qov::views {

namespace palette {
using ui::Color;
// The surface colours get lighter step by step: window_background, deep_panel, panel, raised.
// Layers placed on one another rely on that order to stay distinguishable.
inline constexpr Color window_background = Color::rgb(0x0C1118);
inline constexpr Color deep_panel = Color::rgb(0x0F1620);
inline constexpr Color panel = Color::rgb(0x141B25);
inline constexpr Color raised = Color::rgb(0x1A2330);
inline constexpr Color selected = Color::rgb(0x1A2C48);
inline constexpr Color other_bubble = Color::rgb(0x1C2634);
inline constexpr Color border = Color::rgb(0x243042);
inline constexpr Color secondary_border = Color::rgb(0x33435A);
inline constexpr Color accent = Color::rgb(0x4B8BF7);
inline constexpr Color accent_hover = Color::rgb(0x6A9FFF);
inline constexpr Color text = Color::rgb(0xE7EDF5);
inline constexpr Color muted_text = Color::rgb(0x93A0B4);
inline constexpr Color error_text = Color::rgb(0xFF8F8F);
inline constexpr Color error_background = Color::rgb(0x361D1D);
inline constexpr Color success_text = Color::rgb(0x48BF79);
// The channels here are fractions of 1, not bytes: 0.35 is about 89 of 255. The last value, 1.0,
// makes the colour opaque.
inline constexpr Color alert_background = Color::rgba(0.35f, 0.17f, 0.12f, 1.0f);
inline constexpr Color info_background = Color::rgba(0.12f, 0.25f, 0.17f, 1.0f);
inline constexpr Color white = Color::rgb(0xFFFFFF);
}  // namespace palette

ui::ContainerStyle login_background_style(const ui::Theme& theme);
ui::ContainerStyle login_card_style(const ui::Theme& theme);
ui::ContainerStyle panel_style(const ui::Theme& theme);
ui::ContainerStyle chat_pane_style(const ui::Theme& theme);
ui::ContainerStyle subtle_box_style(const ui::Theme& theme);
ui::ContainerStyle quote_box_style(const ui::Theme& theme);
ui::ContainerStyle error_banner_style(const ui::Theme& theme);
ui::ContainerStyle info_banner_style(const ui::Theme& theme);
ui::ContainerStyle alert_box_style(const ui::Theme& theme);
ui::ContainerStyle unread_badge_style(const ui::Theme& theme);
ui::ContainerStyle avatar_circle_style(const ui::Theme& theme, ui::Color color, float size);
ui::ContainerStyle info_avatar_style(const ui::Theme& theme, ui::Color color);
ui::ContainerStyle message_bubble_style(const ui::Theme& theme, bool deleted, bool own, bool highlighted);

ui::ButtonStyle primary_button_style(const ui::Theme& theme, ui::ButtonStatus status);
ui::ButtonStyle secondary_button_style(const ui::Theme& theme, ui::ButtonStatus status);
ui::ButtonStyle list_row_button_style(const ui::Theme& theme, ui::ButtonStatus status, bool selected);
ui::ButtonStyle chip_button_style(const ui::Theme& theme, ui::ButtonStatus status, bool selected);

ui::TextInputStyle text_input_style(const ui::Theme& theme, ui::InputStatus status);
ui::EditorStyle editor_style(const ui::Theme& theme, ui::InputStatus status);

// The button style functions with the selected flag fixed when the widget is built.
inline auto list_row_button(bool selected) {
  // The flag is captured by value, so the callable stays valid after this function returns.
  return [selected](ui::ButtonStatus s) { return list_row_button_style(ui::dark_theme(), s, selected); };
}
inline auto chip_button(bool selected) {
  return [selected](ui::ButtonStatus s) { return chip_button_style(ui::dark_theme(), s, selected); };
}

namespace detail {
template <class M>
ui::Element<M> label_button(std::string label, float size, ui::Color color, ui::Padding padding, M message) {
  using U = ui::Ui<M>;
  return U::button(U::text(std::move(label)).size(size).color(color))
      .padding(padding)
      .button_style(secondary_button_style)
      .on_press(std::move(message));
}
}  // namespace detail

template <class M>
ui::Element<M> muted_button(std::string label, M message) {
  return detail::label_button(std::move(label), 10, palette::muted_text, ui::Padding(2, 5),
                              std::move(message));
}

// M is deduced from the argument, so the caller must pass the tree's message type itself.
// UiMessage(msg::RenameCancel{}) gives an Element<UiMessage>, while a bare msg::RenameCancel{}
// would give an element of another type.
template <class M>
ui::Element<M> small_button(std::string label, M message) {
  return detail::label_button(std::move(label), 11, palette::text, ui::Padding(3, 7), std::move(message));
}
// A string_view does not convert to std::string implicitly, so the copy is made here. The inner
// call then picks the std::string overload and does not recurse.
template <class M>
ui::Element<M> small_button(std::string_view label, M message) {
  return small_button(std::string(label), std::move(message));
}
// Needed for literals: without it, a const char* would convert equally well to std::string and
// std::string_view, and the call would be ambiguous.
template <class M>
ui::Element<M> small_button(const char* label, M message) {
  return small_button(std::string(label), std::move(message));
}

}  // namespace qov::views
