#include <gtest/gtest.h>

#include "ui/query.hpp"
#include "views/theme.hpp"

namespace qov::views {
namespace {

using ui::ButtonStatus;
using ui::Color;
using ui::InputStatus;
using ui::Radius;
const ui::Theme& T = ui::dark_theme();
constexpr ButtonStatus kAll[] = {ButtonStatus::Active, ButtonStatus::Hovered, ButtonStatus::Pressed,
                                 ButtonStatus::Disabled};

TEST(Theme, bubble_colours_follow_the_deleted_own_highlighted_table) {
  struct Row {
    bool deleted, own, highlighted;
    std::uint32_t background, border;
  };
  const Row rows[] = {
      {false, true, false, 0x4B8BF7, 0x4B8BF7},  {false, true, true, 0x4B8BF7, 0xFFFFFF},
      {false, false, false, 0x1C2634, 0x243042}, {false, false, true, 0x1C2634, 0x4B8BF7},
      {true, true, false, 0x1A2330, 0x243042},   {true, true, true, 0x1A2330, 0xFFFFFF},
      {true, false, false, 0x1A2330, 0x243042},  {true, false, true, 0x1A2330, 0x4B8BF7},
  };
  for (const Row& r : rows) {
    const auto s = message_bubble_style(T, r.deleted, r.own, r.highlighted);
    SCOPED_TRACE(testing::Message() << "deleted " << r.deleted << " own " << r.own << " highlighted "
                                    << r.highlighted);
    EXPECT_EQ(s.background, Color::rgb(r.background));
    EXPECT_EQ(s.border.color, Color::rgb(r.border));
    EXPECT_EQ(s.border.width, r.highlighted ? 2 : 1);
    EXPECT_EQ(s.text_color, Color::rgb(0xE7EDF5));
    // The sharp corner is the bottom one on the sender's side.
    EXPECT_EQ(s.border.radius, r.own ? Radius(14, 14, 4, 14) : Radius(14, 14, 14, 4));
  }
}

TEST(Theme, disabled_primary_keeps_its_white_label_on_half_transparent_accent) {
  const auto s = primary_button_style(T, ButtonStatus::Disabled);
  EXPECT_EQ(s.background, Color::rgb(0x4B8BF7).with_alpha(0.5f));
  EXPECT_EQ(s.text_color, Color::rgb(0xFFFFFF));
  EXPECT_EQ(primary_button_style(T, ButtonStatus::Hovered).background, Color::rgb(0x6A9FFF));
  EXPECT_EQ(primary_button_style(T, ButtonStatus::Pressed), primary_button_style(T, ButtonStatus::Active));
  EXPECT_EQ(s.border.width, 0);
  EXPECT_EQ(s.border.radius, Radius(8));
}

TEST(Theme, selected_chip_looks_the_same_in_every_status) {
  for (ButtonStatus st : kAll) {
    const auto s = chip_button_style(T, st, true);
    EXPECT_EQ(s.background, Color::rgb(0x1A2C48));
    EXPECT_EQ(s.text_color, Color::rgb(0x4B8BF7));
    EXPECT_EQ(s.border.color, Color::rgb(0x4B8BF7));
    EXPECT_EQ(s.border.width, 1);
    EXPECT_EQ(s.border.radius, Radius(16));
  }
  const auto hovered = chip_button_style(T, ButtonStatus::Hovered, false);
  EXPECT_EQ(hovered.background, Color::rgb(0x1A2330));
  EXPECT_EQ(hovered.text_color, Color::rgb(0xE7EDF5));
  const auto rest = chip_button_style(T, ButtonStatus::Active, false);
  EXPECT_EQ(rest.background, Color::rgb(0x141B25));
  EXPECT_EQ(rest.text_color, Color::rgb(0x93A0B4));
  EXPECT_EQ(rest.border.color, Color::rgb(0x243042));
}

TEST(Theme, resting_list_row_lets_the_panel_show_through) {
  const auto rest = list_row_button_style(T, ButtonStatus::Active, false);
  ASSERT_TRUE(rest.background);
  EXPECT_EQ(rest.background->a, 0);
  EXPECT_EQ(rest.border.width, 0);
  EXPECT_EQ(list_row_button_style(T, ButtonStatus::Hovered, false).background, Color::rgb(0x1A2330));
  for (ButtonStatus st : kAll) EXPECT_EQ(list_row_button_style(T, st, true).background, Color::rgb(0x1A2C48));
  EXPECT_EQ(rest.border.radius, Radius(12));
}

TEST(Theme, secondary_mutes_only_the_label_when_disabled) {
  const auto d = secondary_button_style(T, ButtonStatus::Disabled);
  EXPECT_EQ(d.background, Color::rgb(0x141B25));
  EXPECT_EQ(d.text_color, Color::rgb(0x93A0B4));
  EXPECT_EQ(d.border, (ui::Border{Color::rgb(0x33435A), 1, Radius(8)}));
  EXPECT_EQ(secondary_button_style(T, ButtonStatus::Hovered).background, Color::rgb(0x1A2330));
  EXPECT_EQ(secondary_button_style(T, ButtonStatus::Pressed),
            secondary_button_style(T, ButtonStatus::Active));
}

TEST(Theme, container_styles_table) {
  struct Row {
    const char* name;
    ui::ContainerStyle style;
    std::optional<std::uint32_t> text;
    Color background;
    float radius;
  };
  const Row rows[] = {
      {"login_background", login_background_style(T), std::nullopt, Color::rgb(0x0C1118), 0},
      {"panel", panel_style(T), 0xE7EDF5, Color::rgb(0x141B25), 0},
      {"chat_pane", chat_pane_style(T), 0xE7EDF5, Color::rgb(0x0F1620), 0},
      {"subtle_box", subtle_box_style(T), 0x93A0B4, Color::rgb(0x1A2330), 10},
      {"quote_box", quote_box_style(T), 0x93A0B4, Color::rgb(0x141B25), 6},
      {"error_banner", error_banner_style(T), 0xE7EDF5, Color::rgb(0x361D1D), 6},
      {"info_banner", info_banner_style(T), 0xE7EDF5, Color::rgba(0.12f, 0.25f, 0.17f, 1), 6},
      {"alert_box", alert_box_style(T), 0xE7EDF5, Color::rgba(0.35f, 0.17f, 0.12f, 1), 6},
      {"unread_badge", unread_badge_style(T), 0xFFFFFF, Color::rgb(0x4B8BF7), 10},
      {"avatar_circle 44", avatar_circle_style(T, Color::rgb(0x94A3B8), 44), 0xFFFFFF, Color::rgb(0x94A3B8),
       22},
      {"info_avatar", info_avatar_style(T, Color::rgb(0x123456)), 0xFFFFFF, Color::rgb(0x123456), 14},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.style.text_color, r.text ? std::optional(Color::rgb(*r.text)) : std::nullopt);
    EXPECT_EQ(r.style.background, r.background);
    EXPECT_EQ(r.style.border.radius, Radius(r.radius));
    EXPECT_EQ(r.style.border.width, 0);
    EXPECT_EQ(r.style.shadow, ui::Shadow{});
  }
  const auto card = login_card_style(T);
  EXPECT_EQ(card.border, (ui::Border{Color::rgb(0x243042), 1, Radius(16)}));
  EXPECT_EQ(card.background, Color::rgb(0x141B25));
}

TEST(Theme, inputs_show_focus_with_the_accent_border) {
  const auto focused = text_input_style(T, InputStatus::Focused);
  EXPECT_EQ(focused.background, Color::rgb(0x141B25));
  EXPECT_EQ(focused.border, (ui::Border{Color::rgb(0x4B8BF7), 1, Radius(10)}));
  const auto rest = text_input_style(T, InputStatus::Hovered);
  EXPECT_EQ(rest.background, Color::rgb(0x1A2330));
  EXPECT_EQ(rest.border.color, Color::rgb(0x243042));
  EXPECT_EQ(rest.placeholder, Color::rgb(0x93A0B4));
  EXPECT_EQ(rest.value, Color::rgb(0xE7EDF5));
  EXPECT_EQ(rest.selection, T.primary_weak);
  EXPECT_EQ(rest.icon, T.background_weak_text);
  const auto editor = editor_style(T, InputStatus::Focused);
  EXPECT_EQ(editor.background, Color::rgb(0x141B25));
  EXPECT_EQ(editor.border, (ui::Border{Color::rgb(0x4B8BF7), 1, Radius(12)}));
  EXPECT_EQ(editor_style(T, InputStatus::Active).border.color, Color::rgb(0x243042));
}

struct Msg {
  int n = 0;
  bool operator==(const Msg&) const = default;
};

TEST(Theme, small_and_muted_buttons_carry_label_padding_and_message) {
  using U = ui::Ui<Msg>;
  const std::string owned = "Участники";
  const std::string_view borrowed = owned;
  auto tree =
      U::row(small_button(owned, Msg{1}), small_button(borrowed, Msg{2}), muted_button("Скачать", Msg{3}));
  const auto buttons = ui::query::buttons(tree);
  ASSERT_EQ(buttons.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(buttons[i].label, "Участники");
    EXPECT_EQ(buttons[i].node->padding, ui::Padding(3, 7));
    EXPECT_EQ(buttons[i].node->children[0].text->size, 11);
    EXPECT_EQ(buttons[i].node->children[0].text->color, Color::rgb(0xE7EDF5));
    EXPECT_EQ(buttons[i].style(ButtonStatus::Hovered), secondary_button_style(T, ButtonStatus::Hovered));
  }
  EXPECT_EQ(*buttons[1].message, Msg{2});
  EXPECT_EQ(buttons[2].node->padding, ui::Padding(2, 5));
  EXPECT_EQ(buttons[2].node->children[0].text->size, 10);
  EXPECT_EQ(buttons[2].node->children[0].text->color, Color::rgb(0x93A0B4));
  EXPECT_EQ(*buttons[2].message, Msg{3});
  EXPECT_EQ(buttons[2].node->width, ui::Shrink);
}

}  // namespace
}  // namespace qov::views
