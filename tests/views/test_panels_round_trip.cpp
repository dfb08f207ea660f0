// The panels' messages fed to the application's own update step: what a press emits is what the update
// step acts on, and the rebuilt view shows the result.
#include <gtest/gtest.h>

#include "app/app_update.hpp"
#include "app_fixture.hpp"
#include "panel_test_util.hpp"
#include "views/panel_views.hpp"

namespace qov::views {
namespace {

using namespace test;

// Presses the button with this label in `view` and runs its message through the update step.
void press(App& app, const View& view, std::string_view label) {
  // A disabled button has a null message, so both checks come before it is dereferenced. A failed
  // ASSERT returns from press alone: the calling test goes on with the app as it was.
  auto b = q::find_button(view, label);
  ASSERT_TRUE(b) << "no button " << label;
  ASSERT_NE(b->message, nullptr) << label << " is disabled";
  (void)app_update(app, UiMessage(*b->message));
}

TEST(RoundTrip, forward_pick_confirms_the_recipient_and_back_returns_to_the_lists) {
  App app = group_chat_app();
  (void)app_update(app, UiMessage(msg::ForwardOpen{11}));
  ASSERT_TRUE(app.forward.open());
  press(app, chat_pane_view(app), "Борис Петров (id 9)");
  // Built after the pick, since a view shows the state it was made from; the back press below
  // takes its button from this same tree.
  View confirmed = chat_pane_view(app);
  EXPECT_TRUE(has_text(confirmed, "Получатель (чат): Борис Петров · id 9"));
  press(app, confirmed, "Назад");
  EXPECT_TRUE(q::find_input(chat_pane_view(app), "Фильтр по чатам"));
  press(app, chat_pane_view(app), "Отмена");
  EXPECT_FALSE(app.forward.open());
}

TEST(RoundTrip, reaction_menu_opens_under_the_pressed_message_and_moves_to_another) {
  App app = group_chat_app();
  // Three presses walk the menu through its cases: from closed to open under message 0, from there
  // to message 2, and a second press on message 2 closes it again.
  press(app, message_row_view(app, app.messages[0]), "Реакция");
  EXPECT_TRUE(has_button(message_row_view(app, app.messages[0]), "okHand"));
  press(app, message_row_view(app, app.messages[2]), "Реакция");
  EXPECT_FALSE(has_button(message_row_view(app, app.messages[0]), "okHand"));
  EXPECT_TRUE(has_button(message_row_view(app, app.messages[2]), "okHand"));
  press(app, message_row_view(app, app.messages[2]), "Реакция");
  EXPECT_FALSE(has_button(message_row_view(app, app.messages[2]), "okHand"));
}

TEST(RoundTrip, delete_press_asks_the_question_whose_confirm_carries_the_same_request) {
  App app = group_chat_app();
  press(app, message_row_view(app, app.messages[1]), "Удалить");
  ASSERT_TRUE(app.pending_confirmation);
  View top = chat_top_area_view(app);
  EXPECT_TRUE(has_text(top, "Удалить сообщение #11?"));
  // The confirm message carries the request the question was asked about, and that must equal the
  // one the app holds as pending.
  EXPECT_EQ(emitted<msg::ConfirmPending>(top, "Удалить").shown, *app.pending_confirmation);
  press(app, top, "Отмена");
  EXPECT_FALSE(app.pending_confirmation);
}

TEST(RoundTrip, new_chat_group_mode_and_chip_removal) {
  App app = group_chat_app();
  (void)app_update(app, UiMessage(msg::NewChatOpen{}));
  ASSERT_TRUE(app.new_chat_open);
  press(app, chat_pane_view(app), "Групповой чат");
  EXPECT_TRUE(app.new_chat_group_mode);
  // No search runs here, so the result is put in by hand. With the other fields empty the row's
  // label is just the name and the id; once picked, the chip shows the name with ×.
  app.new_chat.found = {User{3, "Борис Петров", "", "", "", ""}};
  press(app, chat_pane_view(app), "Борис Петров (id 3)");
  ASSERT_EQ(app.new_chat.selected.size(), 1u);
  press(app, chat_pane_view(app), "Борис Петров ×");
  EXPECT_TRUE(app.new_chat.selected.empty());
  press(app, chat_pane_view(app), "Закрыть");
  EXPECT_FALSE(app.new_chat_open);
}

}  // namespace
}  // namespace qov::views
