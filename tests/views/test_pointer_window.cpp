// A person's pointer on the screens in a real window: presses held for 30 ms and for 150 ms, the release
// arriving in a later batch than the press and the pointer resting afterwards, and a hover with no
// other event; the pointer comes through XTEST as real X events.
#include <gtest/gtest.h>

#include "screens_window_fixture.hpp"
#include "views/theme.hpp"

namespace qov::views {
namespace {

class PointerWindow : public ScreensWindow {
 protected:
  void SetUp() override {
    if (!probe::has_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  }
  ui::Rect button_rect(std::string_view label) {
    const ui::Element<UiMessage> root(ui::Node(rt->tree()));  // the found node points into it
    const auto b = q::find_button(root, label);
    EXPECT_TRUE(b) << label;
    return b ? b->node->bounds : ui::Rect{};
  }
};

constexpr int kHolds[] = {30, 150};

TEST_F(PointerWindow, a_held_click_on_a_chat_row_opens_its_dialog) {
  for (int hold : kHolds) {
    SCOPED_TRACE(hold);
    App start = test::group_chat_app();
    start.open_dialog_id.reset();
    start.messages.clear();
    rt.reset();
    xvfb.reset();
    open(std::move(start));
    if (!rt) return;
    ASSERT_TRUE(held_click(rect("chat-9"), hold));
    ASSERT_TRUE(app.open_dialog_id) << "the release opened nothing";
    EXPECT_EQ(*app.open_dialog_id, "9");
    EXPECT_TRUE(q::find_by_id(rt->tree(), "message-scroll"));
  }
}

TEST_F(PointerWindow, a_held_click_on_reaction_opens_the_message_menu) {
  for (int hold : kHolds) {
    SCOPED_TRACE(hold);
    rt.reset();
    xvfb.reset();
    open(test::group_chat_app());
    if (!rt) return;
    ASSERT_FALSE(app.message_menu.open);
    ASSERT_TRUE(held_click(button_rect("Реакция"), hold));
    EXPECT_TRUE(app.message_menu.open) << "the release opened no menu";
    EXPECT_TRUE(q::find_text(rt->tree(), "okHand"));
  }
}

TEST_F(PointerWindow, the_sign_in_button_lights_up_under_a_resting_pointer_and_goes_back_when_it_leaves) {
  open(App{});
  if (!rt) return;
  const ui::Rect button = button_rect("Войти через Telvara");
  // A point of the button's face that no glyph covers.
  const float x = button.x + 6;
  const float y = button.y + button.height / 2;
  EXPECT_TRUE(probe::colour_near(probe::pixel_at(shot("sign_in_resting"), x, y), 0x4B8BF7));
  ASSERT_TRUE(move_pointer(button.x + button.width / 2, y));
  EXPECT_TRUE(probe::colour_near(probe::pixel_at(shot("sign_in_hovered"), x, y), 0x6A9FFF));
  ASSERT_TRUE(move_pointer(button.x + button.width / 2, button.bottom() + 80));
  EXPECT_TRUE(probe::colour_near(probe::pixel_at(shot("sign_in_left"), x, y), 0x4B8BF7));
}

}  // namespace
}  // namespace qov::views
