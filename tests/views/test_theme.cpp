/*
 * Checks the style functions and the palette of the dark theme against literal values, without
 * opening a window. Most tests call a style function with the shared theme T and a status or
 * flags, then compare the returned colours, border and radius with numbers written in the test.
 * The larger ones walk a table and name the current row in a SCOPED_TRACE. Expected palette
 * colours are spelled out here and not taken from the palette, so a wrong value cannot stand on
 * both sides of a comparison. The last test builds real buttons and inspects their nodes.
 */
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
// The statuses to loop over where a selected chip or row must look the same in each of them.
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
    // The corners are compared by name as well, because Radius(14, 14, 4, 14) on both sides would
    // hide a mix-up in the order of the constructor's arguments.
    EXPECT_EQ(s.border.radius.top_left, 14);
    EXPECT_EQ(s.border.radius.top_right, 14);
    EXPECT_EQ(s.border.radius.bottom_right, r.own ? 4 : 14);
    EXPECT_EQ(s.border.radius.bottom_left, r.own ? 14 : 4);
    EXPECT_EQ(s.shadow, ui::Shadow{});
  }
}

TEST(Theme, disabled_primary_keeps_its_white_label_on_half_transparent_accent) {
  const auto s = primary_button_style(T, ButtonStatus::Disabled);
  // Half alpha belongs to the fill alone. The label is compared with opaque white, so fading the
  // button as a whole would fail.
  EXPECT_EQ(s.background, Color::rgb(0x4B8BF7).with_alpha(0.5f));
  EXPECT_EQ(s.text_color, Color::rgb(0xFFFFFF));
  EXPECT_EQ(primary_button_style(T, ButtonStatus::Hovered).background, Color::rgb(0x6A9FFF));
  // The whole style is compared, so a pressed look that differs in any compared field fails.
  EXPECT_EQ(primary_button_style(T, ButtonStatus::Pressed), primary_button_style(T, ButtonStatus::Active));
  EXPECT_EQ(s.border.width, 0);
  EXPECT_EQ(s.border.radius, Radius(8));
}

TEST(Theme, selected_chip_looks_the_same_in_every_status) {
  // The status must not reach a selected chip: one expected style serves the whole loop.
  for (ButtonStatus st : kAll) {
    const auto s = chip_button_style(T, st, true);
    EXPECT_EQ(s.background, Color::rgb(0x1A2C48));
    EXPECT_EQ(s.text_color, Color::rgb(0x4B8BF7));
    EXPECT_EQ(s.border.color, Color::rgb(0x4B8BF7));
    EXPECT_EQ(s.border.width, 1);
    EXPECT_EQ(s.border.radius, Radius(16));
  }
  // An unselected chip does react: hover raises the fill and turns the muted label to the full
  // text colour.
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
  // The background is optional and is dereferenced next, so its absence has to stop the test.
  ASSERT_TRUE(rest.background);
  // Alpha alone decides here: at 0 the colour channels do not show.
  EXPECT_EQ(rest.background->a, 0);
  EXPECT_EQ(rest.border.width, 0);
  EXPECT_EQ(list_row_button_style(T, ButtonStatus::Hovered, false).background, Color::rgb(0x1A2330));
  for (ButtonStatus st : kAll) EXPECT_EQ(list_row_button_style(T, st, true).background, Color::rgb(0x1A2C48));
  EXPECT_EQ(rest.border.radius, Radius(12));
}

TEST(Theme, secondary_mutes_only_the_label_when_disabled) {
  const auto d = secondary_button_style(T, ButtonStatus::Disabled);
  // Fill and border are those of the resting button; the label alone goes from E7EDF5 to 93A0B4.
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
    // An empty value means that the style must leave the text colour unset, as the login
    // background does.
    std::optional<std::uint32_t> text;
    Color background;
    float radius;
    std::optional<std::uint32_t> border = std::nullopt;  // none: no border at all
  };
  // An avatar's radius is half its size, which makes a circle: 44 gives 22 and 27 gives 13.5. The
  // information and alert fills are written as fractions because 0.12 * 255 is 30.6, which no hex
  // byte equals.
  const Row rows[] = {
      {"login_background", login_background_style(T), std::nullopt, Color::rgb(0x0C1118), 0},
      {"login_card", login_card_style(T), 0xE7EDF5, Color::rgb(0x141B25), 16, 0x243042},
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
      {"avatar_circle 27", avatar_circle_style(T, Color::rgb(0x48BF79), 27), 0xFFFFFF, Color::rgb(0x48BF79),
       13.5f},
      {"info_avatar", info_avatar_style(T, Color::rgb(0x123456)), 0xFFFFFF, Color::rgb(0x123456), 14},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.style.text_color, r.text ? std::optional(Color::rgb(*r.text)) : std::nullopt);
    EXPECT_EQ(r.style.background, r.background);
    EXPECT_EQ(r.style.border.radius, Radius(r.radius));
    if (r.border) {
      EXPECT_EQ(r.style.border.color, Color::rgb(*r.border));
      EXPECT_EQ(r.style.border.width, 1);
    } else {
      // Without a border the width decides; its colour is not checked.
      EXPECT_EQ(r.style.border.width, 0);
    }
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
  // Hovered is used as the resting case: without focus, hovering must change nothing.
  const auto rest = text_input_style(T, InputStatus::Hovered);
  EXPECT_EQ(rest.background, Color::rgb(0x1A2330));
  EXPECT_EQ(rest.border.color, Color::rgb(0x243042));
  EXPECT_EQ(rest.placeholder, Color::rgb(0x93A0B4));
  EXPECT_EQ(rest.value, Color::rgb(0xE7EDF5));
  // Selection and icon follow the theme's own fields, so they are compared with T and not with
  // numbers.
  EXPECT_EQ(rest.selection, T.primary_weak);
  EXPECT_EQ(rest.icon, T.background_weak_text);
  const auto editor = editor_style(T, InputStatus::Focused);
  // Unlike the search input, the editor has this fill without focus too; its focus shows in the
  // border alone.
  EXPECT_EQ(editor.background, Color::rgb(0x141B25));
  EXPECT_EQ(editor.border, (ui::Border{Color::rgb(0x4B8BF7), 1, Radius(12)}));
  EXPECT_EQ(editor_style(T, InputStatus::Active).border.color, Color::rgb(0x243042));
}

// The expected colours are spelled out as byte components so a wrong channel order or scale shows up too.
Color bytes(int r, int g, int b, float a = 1) {
  // The colour bytes are divided by 255, so 0x4B becomes 75 / 255, about 0.294. Alpha is passed
  // through as a fraction and is opaque unless given.
  return Color{static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
               a};
}
// Four zeros, colour channels included; the button table uses it as the mark for a background that
// is not drawn.
const Color kTransparent{0, 0, 0, 0};

TEST(Theme, each_palette_colour_has_its_fixed_value) {
  struct Row {
    const char* name;
    Color value;
    Color expected;
  };
  // The alert and information colours are written as fractions, which do not fall on whole bytes,
  // so they bypass the helper.
  const Row rows[] = {
      {"window background", palette::window_background, bytes(0x0C, 0x11, 0x18)},
      {"deep panel", palette::deep_panel, bytes(0x0F, 0x16, 0x20)},
      {"panel", palette::panel, bytes(0x14, 0x1B, 0x25)},
      {"raised", palette::raised, bytes(0x1A, 0x23, 0x30)},
      {"selected", palette::selected, bytes(0x1A, 0x2C, 0x48)},
      {"other's bubble", palette::other_bubble, bytes(0x1C, 0x26, 0x34)},
      {"border", palette::border, bytes(0x24, 0x30, 0x42)},
      {"secondary border", palette::secondary_border, bytes(0x33, 0x43, 0x5A)},
      {"accent", palette::accent, bytes(0x4B, 0x8B, 0xF7)},
      {"accent hover", palette::accent_hover, bytes(0x6A, 0x9F, 0xFF)},
      {"text", palette::text, bytes(0xE7, 0xED, 0xF5)},
      {"muted text", palette::muted_text, bytes(0x93, 0xA0, 0xB4)},
      {"error text", palette::error_text, bytes(0xFF, 0x8F, 0x8F)},
      {"error background", palette::error_background, bytes(0x36, 0x1D, 0x1D)},
      {"success text", palette::success_text, bytes(0x48, 0xBF, 0x79)},
      {"alert background", palette::alert_background, Color{0.35f, 0.17f, 0.12f, 1}},
      {"information background", palette::info_background, Color{0.12f, 0.25f, 0.17f, 1}},
      {"white", palette::white, Color{1, 1, 1, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Compared channel by channel, so a failure names the wrong one, and with EXPECT_FLOAT_EQ,
    // which tolerates tiny rounding differences between two ways of scaling.
    EXPECT_FLOAT_EQ(r.value.r, r.expected.r);
    EXPECT_FLOAT_EQ(r.value.g, r.expected.g);
    EXPECT_FLOAT_EQ(r.value.b, r.expected.b);
    EXPECT_FLOAT_EQ(r.value.a, r.expected.a);
  }
}

// Every status of every button style, selected and not; pressed must look like active.
TEST(Theme, button_styles_table_for_every_status) {
  using S = ButtonStatus;
  // Holds the style already computed, so the loop can compare without knowing which function made
  // it; the status is kept for the trace message.
  struct Row {
    const char* name;
    S status;
    ui::ButtonStyle style;
    Color background;
    Color text;
    std::optional<Color> border;  // width 1 when set, none otherwise
    float radius;
  };
  // Local colours and not the palette's: a wrong palette value would otherwise stand on both sides
  // of the comparison and pass.
  const Color accent = bytes(0x4B, 0x8B, 0xF7), white{1, 1, 1, 1}, panel = bytes(0x14, 0x1B, 0x25),
              raised = bytes(0x1A, 0x23, 0x30), selected = bytes(0x1A, 0x2C, 0x48),
              text = bytes(0xE7, 0xED, 0xF5), muted = bytes(0x93, 0xA0, 0xB4), line = bytes(0x24, 0x30, 0x42),
              secondary_line = bytes(0x33, 0x43, 0x5A);
  // Six looks in four statuses make 24 rows. Unselected looks change their fill on hover, and the
  // primary one also when disabled; a selected row or chip repeats one style four times.
  const Row rows[] = {
      {"primary", S::Active, primary_button_style(T, S::Active), accent, white, {}, 8},
      {"primary", S::Hovered, primary_button_style(T, S::Hovered), bytes(0x6A, 0x9F, 0xFF), white, {}, 8},
      {"primary", S::Pressed, primary_button_style(T, S::Pressed), accent, white, {}, 8},
      {"primary",
       S::Disabled,
       primary_button_style(T, S::Disabled),
       bytes(0x4B, 0x8B, 0xF7, 0.5f),
       white,
       {},
       8},
      {"secondary", S::Active, secondary_button_style(T, S::Active), panel, text, secondary_line, 8},
      {"secondary", S::Hovered, secondary_button_style(T, S::Hovered), raised, text, secondary_line, 8},
      {"secondary", S::Pressed, secondary_button_style(T, S::Pressed), panel, text, secondary_line, 8},
      {"secondary", S::Disabled, secondary_button_style(T, S::Disabled), panel, muted, secondary_line, 8},
      {"list row", S::Active, list_row_button_style(T, S::Active, false), kTransparent, text, {}, 12},
      {"list row", S::Hovered, list_row_button_style(T, S::Hovered, false), raised, text, {}, 12},
      {"list row", S::Pressed, list_row_button_style(T, S::Pressed, false), kTransparent, text, {}, 12},
      {"list row", S::Disabled, list_row_button_style(T, S::Disabled, false), kTransparent, text, {}, 12},
      {"list row selected", S::Active, list_row_button_style(T, S::Active, true), selected, text, {}, 12},
      {"list row selected", S::Hovered, list_row_button_style(T, S::Hovered, true), selected, text, {}, 12},
      {"list row selected", S::Pressed, list_row_button_style(T, S::Pressed, true), selected, text, {}, 12},
      {"list row selected", S::Disabled, list_row_button_style(T, S::Disabled, true), selected, text, {}, 12},
      {"chip", S::Active, chip_button_style(T, S::Active, false), panel, muted, line, 16},
      {"chip", S::Hovered, chip_button_style(T, S::Hovered, false), raised, text, line, 16},
      {"chip", S::Pressed, chip_button_style(T, S::Pressed, false), panel, muted, line, 16},
      {"chip", S::Disabled, chip_button_style(T, S::Disabled, false), panel, muted, line, 16},
      {"chip selected", S::Active, chip_button_style(T, S::Active, true), selected, accent, accent, 16},
      {"chip selected", S::Hovered, chip_button_style(T, S::Hovered, true), selected, accent, accent, 16},
      {"chip selected", S::Pressed, chip_button_style(T, S::Pressed, true), selected, accent, accent, 16},
      {"chip selected", S::Disabled, chip_button_style(T, S::Disabled, true), selected, accent, accent, 16},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.name << " status " << static_cast<int>(r.status));
    if (r.background == kTransparent) {
      // Nothing drawn: either no background or a fully transparent one.
      EXPECT_TRUE(!r.style.background || *r.style.background == kTransparent);
    } else {
      // The optional is compared as a whole, so a style with no background fails here instead of
      // being dereferenced.
      EXPECT_EQ(r.style.background, r.background);
    }
    EXPECT_EQ(r.style.text_color, r.text);
    if (r.border) {
      EXPECT_EQ(r.style.border.color, *r.border);
      EXPECT_EQ(r.style.border.width, 1);
    } else {
      EXPECT_EQ(r.style.border.width, 0);
    }
    EXPECT_EQ(r.style.border.radius, Radius(r.radius));
  }
}

// Focused shows the accent border (and, for the search input, the darker panel) whether hovered or not;
// hovered and disabled look like rest.
TEST(Theme, input_and_editor_styles_table_for_every_status) {
  using S = InputStatus;
  const Color panel = bytes(0x14, 0x1B, 0x25), raised = bytes(0x1A, 0x23, 0x30),
              accent = bytes(0x4B, 0x8B, 0xF7), line = bytes(0x24, 0x30, 0x42),
              muted = bytes(0x93, 0xA0, 0xB4), text = bytes(0xE7, 0xED, 0xF5);
  // The editor's fill has no column, being the panel colour in the four statuses; its border is
  // checked against the same column as the input's.
  struct Row {
    S status;
    Color input_background;
    Color border;
  };
  const Row rows[] = {
      {S::Active, raised, line},
      {S::Hovered, raised, line},
      {S::Focused, panel, accent},
      {S::Disabled, raised, line},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "status " << static_cast<int>(r.status));
    const auto in = text_input_style(T, r.status);
    EXPECT_EQ(in.background, r.input_background);
    // Input and editor share the border's colour and width but not its corners: 10 here and 12 for
    // the editor.
    EXPECT_EQ(in.border, (ui::Border{r.border, 1, Radius(10)}));
    EXPECT_EQ(in.placeholder, muted);
    EXPECT_EQ(in.value, text);
    EXPECT_EQ(in.icon, T.background_weak_text);
    EXPECT_EQ(in.selection, T.primary_weak);
    const auto ed = editor_style(T, r.status);
    EXPECT_EQ(ed.background, panel);
    EXPECT_EQ(ed.border, (ui::Border{r.border, 1, Radius(12)}));
    EXPECT_EQ(ed.placeholder, muted);
    EXPECT_EQ(ed.value, text);
    EXPECT_EQ(ed.selection, T.primary_weak);
  }
}

// A message type with equality, which the test below needs to compare what a button carries; n
// tells the three buttons apart.
struct Msg {
  int n = 0;
  bool operator==(const Msg&) const = default;
};

TEST(Theme, small_and_muted_buttons_carry_label_padding_and_message) {
  using U = ui::Ui<Msg>;
  // One label is passed as a string and one as a view into it, so both ways of giving a label are
  // covered. The string has to outlive the view.
  const std::string owned = "Участники";
  const std::string_view borrowed = owned;
  // The tree is kept in a variable because the buttons found below point at its nodes.
  auto tree =
      U::row(small_button(owned, Msg{1}), small_button(borrowed, Msg{2}), muted_button("Скачать", Msg{3}));
  const auto buttons = ui::query::buttons(tree);
  // Asserted and not just expected, as the lines below index up to 2.
  ASSERT_EQ(buttons.size(), 3u);
  // The two small buttons must come out alike whatever type their label had; their messages, which
  // differ, are checked apart.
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
  // These properties are common to the three buttons whatever their text size and padding. Shrink
  // on both axes fits a button to its label and padding.
  for (const auto& b : buttons) {
    EXPECT_EQ(b.node->width, ui::Shrink);
    EXPECT_EQ(b.node->height, ui::Shrink);
    EXPECT_FLOAT_EQ(b.node->children[0].text->line_height, 1.3f);
    EXPECT_FALSE(b.node->children[0].text->bold);
    EXPECT_TRUE(b.enabled);
  }
  EXPECT_EQ(buttons[2].label, "Скачать");
  // The muted look lies in the label's colour and size and in the padding; the button itself takes
  // the secondary style.
  EXPECT_EQ(buttons[2].style(ButtonStatus::Active), secondary_button_style(T, ButtonStatus::Active));
  EXPECT_EQ(*buttons[0].message, Msg{1});
}

}  // namespace
}  // namespace qov::views
