// The screens in a real window under a private Xvfb, driven by the application's own update step:
// screenshots of the sign-in screen in each state and of the main screen with an open group chat, probed
// at laid-out rectangles; synthetic keys on the composer and a click on a chat row.
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "screens_window_fixture.hpp"
#include "views/composer.hpp"
#include "views/main_screen.hpp"

namespace qov::views {
namespace {

TEST_F(ScreensWindow, sign_in_card_sits_24_from_the_left_on_the_window_background_in_every_state) {
  open(App{});
  if (!rt) return;
  struct Case {
    LoginState state;
    const char* name;
    const char* shown;
  };
  const Case cases[] = {
      {login::Idle{}, "login_idle", "Войти через Telvara"},
      {login::Idle{"сервер недоступен"}, "login_error", "Ошибка: сервер недоступен"},
      {login::Running{}, "login_running", "Подготовка входа…"},
      {login::LinkReady{"https://portal/oauth"}, "login_link", "Скопировать ссылку для входа"},
      {login::NeedsSetup{"нет QOV_OAUTH_PORTAL"}, "login_setup", "нет QOV_OAUTH_PORTAL"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The five states pass through one window, so the layout is checked after a change of state as
    // well as on a fresh start.
    apply([&](App& a) { a.login_state = c.state; });
    EXPECT_TRUE(q::find_text(rt->tree(), c.shown));
    const ui::RgbaImage img = shot(c.name);
    const ui::Rect card = rect("login-card");
    EXPECT_FLOAT_EQ(card.x, 24);
    EXPECT_FLOAT_EQ(card.width, 420);
    EXPECT_TRUE(probe::colour_near(probe::pixel_at(img, 5, 5), 0x0C1118));
    EXPECT_TRUE(
        probe::colour_near(probe::pixel_at(img, card.right() + 20, card.y + card.height / 2), 0x0C1118));
    EXPECT_TRUE(probe::colour_near(probe::pixel_at(img, card.x + 8, card.y + card.height / 2), 0x141B25));
    // Half of 760 is 380, so the card's middle may lie between 378 and 382.
    EXPECT_NEAR(card.y + card.height / 2, 760 / 2.0f, 2);  // centred while shorter than the window
  }
}

TEST_F(ScreensWindow, main_screen_with_a_group_chat_shows_the_palette_at_its_rectangles) {
  open(test::group_chat_app());
  if (!rt) return;
  const ui::RgbaImage img = shot("main_group_chat");
  const ui::Rect sidebar = rect("sidebar");
  EXPECT_FLOAT_EQ(sidebar.width, 340);
  EXPECT_TRUE(probe::colour_near(probe::pixel_at(img, sidebar.x + 170, sidebar.bottom() - 10), 0x141B25));
  const ui::Rect pane = rect("chat-pane");
  const ui::Rect header = rect("chat-header");
  EXPECT_TRUE(probe::colour_near(probe::pixel_at(img, pane.x + 4, header.bottom() + 4), 0x0F1620));
  EXPECT_TRUE(probe::colour_near(probe::pixel_at(img, pane.x + 4, header.y + 4), 0x141B25));

  const ui::Node* own = bubble(true);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(probe::colour_near(
      probe::pixel_at(img, own->bounds.x + 4, own->bounds.y + own->bounds.height / 2), 0x4B8BF7));
  // Own messages sit at the right: the action row makes the bubble wide, so its right edge is compared.
  EXPECT_NEAR(own->bounds.right(), pane.right() - 16 - ui::kScrollbarWidth, ui::kScrollbarWidth + 1);
  // The right edge alone could also be met by a bubble filling the whole pane; a centre past the
  // pane's middle rules that out.
  EXPECT_GT(own->bounds.x + own->bounds.width / 2, pane.x + pane.width / 2);
  const ui::Node* other = bubble(false);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(probe::colour_near(
      probe::pixel_at(img, other->bounds.x + 5, other->bounds.y + other->bounds.height / 2), 0x1C2634));
  EXPECT_LT(other->bounds.x, pane.x + 40);

  // Row ids are chat- followed by the dialog id, so dialog chat7 gives chat-chat7 and dialog 9
  // gives chat-9.
  const ui::Rect selected = rect("chat-chat7");
  EXPECT_TRUE(
      probe::colour_near(probe::pixel_at(img, selected.x + 4, selected.y + selected.height / 2), 0x1A2C48));
  const ui::Rect resting = rect("chat-9");
  EXPECT_TRUE(
      probe::colour_near(probe::pixel_at(img, resting.x + 4, resting.y + resting.height / 2), 0x141B25));
}

TEST_F(ScreensWindow, composer_keys_enter_sends_shift_enter_breaks_the_line_escape_keeps_the_text) {
  open(test::group_chat_app());
  if (!rt) return;
  // Typed text goes to whatever has the focus, so the composer gets it and the loop settles before
  // the first character.
  rt->window().focus(kComposerKey);
  ui::wake_ui();
  settle();
  type("первая");
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LSHIFT);
  type("вторая");
  EXPECT_EQ(app.composer.text(), "первая\nвторая");
  key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(app.composer.text(), "первая\nвторая");
  const std::size_t before = app.messages.size();
  key(SDLK_RETURN, SDL_SCANCODE_RETURN);
  // The message is in the list as soon as Enter has been handled, under a negative id; no portal
  // answer has been fed in.
  ASSERT_EQ(app.messages.size(), before + 1);
  const ChatMessage& pending = app.messages.front();  // negative ids sort first in the open list
  EXPECT_EQ(pending.text, "первая\nвторая");
  EXPECT_LT(pending.id, 0);
  EXPECT_EQ(app.composer.text(), "");
  // Shown at once, below the history.
  const ui::Node* shown = q::find_text(rt->tree(), "первая\nвторая");
  ASSERT_NE(shown, nullptr);
  // The pending message is first in app.messages, yet it must be drawn below the older ones: the
  // screen order differs from the list order here.
  EXPECT_GT(shown->bounds.y, q::find_text(rt->tree(), "Я тоже буду.")->bounds.y);
  // Sending emptied the composer, and with no text in it the send button is disabled.
  EXPECT_FALSE(q::find_button(ui::Element<UiMessage>(ui::Node(rt->tree())), "Отправить")->enabled);
}

TEST_F(ScreensWindow, click_on_a_chat_row_opens_its_dialog) {
  App start = test::group_chat_app();
  start.open_dialog_id.reset();
  start.messages.clear();
  open(std::move(start));
  if (!rt) return;
  auto* win = static_cast<SDL_Window*>(rt->window().sdl_window());
  rt->window().raise();
  settle();
  EXPECT_TRUE(q::find_text(rt->tree(), "Выберите чат слева или начните новый личный/групповой чат."));
  const ui::Rect row = rect("chat-9");
  // The real pointer is moved to the row first and the resulting events are worked off, so that
  // the pointer and the synthetic click agree on the place.
  SDL_WarpMouseInWindow(win, static_cast<int>(row.x + row.width / 2),
                        static_cast<int>(row.y + row.height / 2));
  SDL_PumpEvents();
  settle();
  if (SDL_GetKeyboardFocus() != win) GTEST_SKIP() << "the X server gave the window no focus";
  probe::push_click(win, row.x + row.width / 2, row.y + row.height / 2);
  settle();
  ASSERT_TRUE(app.open_dialog_id);
  EXPECT_EQ(*app.open_dialog_id, "9");
  EXPECT_TRUE(q::find_by_id(rt->tree(), "message-scroll"));
  // The style is asked for the Active status directly, as the pointer still rests on the row; a
  // selected row must be tinted without the help of hover.
  EXPECT_EQ(q::find_by_id(rt->tree(), "chat-9")->button->style(ui::ButtonStatus::Active).background,
            palette::selected);
}

// Both ends are included, so numbered(500, 560) gives 61 messages, and a from above to gives none.
// The sender id is 2 for even ids and 3 for odd ones. The text carries the id, which lets a test
// find a row by its number.
std::vector<ChatMessage> numbered(std::int64_t from, std::int64_t to, const std::string& dialog = "chat7") {
  std::vector<ChatMessage> out;
  for (std::int64_t id = from; id <= to; ++id) {
    out.push_back(
        test::make_message(id, 2 + id % 2, "Мария Кузнецова", "Сообщение " + std::to_string(id), dialog));
  }
  return out;
}

// Starts with no dialog open and no messages or readers loaded, and adds a second group so that
// tests can go from one dialog to another.
App dialogs_app() {
  App a = test::group_chat_app();
  a.open_dialog_id.reset();
  a.messages.clear();
  a.readers.clear();
  a.chats.push_back(test::make_chat("chat8", "Проект Бета", "chat"));
  return a;
}

TEST_F(ScreensWindow, a_dialog_opened_after_another_was_scrolled_up_lands_on_its_newest_message) {
  open(dialogs_app());
  if (!rt) return;
  if (!focused()) GTEST_SKIP() << "the X server gave the window no focus";
  open_dialog("chat7", numbered(1, 120));
  EXPECT_TRUE(shown("Сообщение 120"));
  wheel_to_top();
  // Without this the rest would prove nothing: a list still at its bottom would show the newest
  // message of chat8 whether or not the offset was carried over.
  ASSERT_EQ(rt->window().scroll_offset("message-scroll"), 0) << "the wheel did not reach the top";
  EXPECT_TRUE(shown("Сообщение 1"));
  // The second dialog has nothing cached: its first page arrives from the portal.
  open_dialog("chat8", {});
  worker(ev::MessagesMerged{"chat8", numbered(500, 560, "chat8"), {}});
  EXPECT_TRUE(shown("Сообщение 560"));
  // The top of the new page must be out of view. Had the offset of 0 from chat7 been kept, message
  // 500 would show instead of 560.
  EXPECT_FALSE(shown("Сообщение 500"));
  shot("dialog_opened_at_newest");
}

TEST_F(ScreensWindow, a_jump_stays_on_its_target_whatever_polling_merges_until_the_user_scrolls) {
  open(dialogs_app());
  if (!rt) return;
  if (!focused()) GTEST_SKIP() << "the X server gave the window no focus";
  open_dialog("chat7", numbered(1001, 1120));
  // The pinned message is not loaded: its context page replaces the list and lands on it.
  worker(ev::MessageContextLoaded{"chat7", app.dialog_generation.current(), 1, numbered(500, 540), {}, 520});
  // The context page took the place of the old list instead of being merged into it, so the former
  // newest message is gone.
  EXPECT_FALSE(q::find_text(rt->tree(), "Сообщение 1120"));
  ASSERT_TRUE(shown("Сообщение 520"));
  const float y = *screen_y("Сообщение 520");
  const ui::Rect list = list_rect();
  EXPECT_NEAR(y, list.y + list.height / 2, 60) << "the target is centred";
  // The periodic refresh merges the newest page below and older records above the target.
  std::vector<ChatMessage> poll = numbered(1101, 1125);
  // Twenty rows go in above message 520. With an unchanged scroll offset the target would slide
  // down by their height, so its position is compared to within 1.
  for (ChatMessage& m : numbered(480, 499)) poll.push_back(std::move(m));
  worker(ev::MessagesMerged{"chat7", std::move(poll), {}});
  ASSERT_TRUE(shown("Сообщение 520"));
  EXPECT_NEAR(*screen_y("Сообщение 520"), y, 1);
  // The user's own scroll takes the view from the target.
  auto* win = static_cast<SDL_Window*>(rt->window().sdl_window());
  for (int i = 0; i < 6; ++i) {
    probe::push_wheel(win, list.x + list.width / 2, list.y + list.height / 2, 3);
    settle();
  }
  // Rows far from the view are not built, so a target scrolled far away may have no position; 1e9
  // counts that as moved. The final check takes -1 instead, so a target missing there fails.
  const float moved = screen_y("Сообщение 520").value_or(1e9f);
  EXPECT_GT(moved, y + 100);
  worker(ev::MessagesMerged{"chat7", numbered(1126, 1127), {}});
  EXPECT_NEAR(screen_y("Сообщение 520").value_or(-1), moved, 1)
      << "and the view stays where the user left it";
}

TEST_F(ScreensWindow, older_history_keeps_the_message_that_was_at_the_top_where_it_was) {
  open(dialogs_app());
  if (!rt) return;
  if (!focused()) GTEST_SKIP() << "the X server gave the window no focus";
  open_dialog("chat7", numbered(200, 259));
  // A precondition of the scenario: there must be more history to load before an older page is
  // asked for.
  ASSERT_TRUE(app.more_history);
  wheel_to_top();
  ASSERT_TRUE(shown("Сообщение 200"));
  const float y = *screen_y("Сообщение 200");
  post(msg::LoadOlderMessages{});
  // Fifty rows are put in front of message 200, which must keep its place on screen instead of
  // giving way to the new top, message 150.
  worker(ev::OlderPageLoaded{"chat7", numbered(150, 199), {}, true});
  ASSERT_TRUE(shown("Сообщение 200"));
  EXPECT_NEAR(*screen_y("Сообщение 200"), y, 1);
  EXPECT_FALSE(shown("Сообщение 150"));
}

TEST_F(ScreensWindow, a_long_dialog_builds_only_the_rows_near_the_view) {
  open(dialogs_app());
  if (!rt) return;
  open_dialog("chat7", numbered(1, 5000));
  EXPECT_TRUE(shown("Сообщение 5000"));
  // The node with lazy set holds the rows that were built; with 5000 messages it must stay under
  // 60 children.
  const auto rows = probe::find_node(rt->tree(), [](const ui::Node& n) { return n.lazy != nullptr; });
  ASSERT_NE(rows, nullptr);
  EXPECT_LT(rows->children.size(), 60u);
  // The search covers the tree and not just the visible part, so a miss means that the row was not
  // built.
  EXPECT_FALSE(q::find_text(rt->tree(), "Сообщение 1"));
}

TEST_F(ScreensWindow, chat_header_actions_wrap_as_whole_buttons_at_the_minimum_window_size) {
  ui::WindowSettings small;
  small.width = kMinWindowWidth;
  small.height = kMinWindowHeight;
  small.min_width = kMinWindowWidth;
  small.min_height = kMinWindowHeight;
  for (const auto& [width, name] :
       {std::pair{kMinWindowWidth, "header_minimum"}, std::pair{1180, "header_1180"}}) {
    SCOPED_TRACE(name);
    // The runtime goes before the display its window is on; open then starts both anew for the
    // next size.
    rt.reset();
    xvfb.reset();
    ui::WindowSettings s = small;
    s.width = width;
    s.height = width == kMinWindowWidth ? kMinWindowHeight : 760;
    open(test::group_chat_app(), s);
    if (!rt) return;
    shot(name);
    const ui::Node* header = q::find_by_id(rt->tree(), "chat-header");
    ASSERT_NE(header, nullptr);
    for (const ui::Node* b : q::find_all(*header, ui::NodeKind::Button)) {
      for (const ui::Node* t : q::find_all(*b, ui::NodeKind::Text)) {
        EXPECT_EQ(t->text->lines.size(), 1u) << t->text->content << " breaks inside its button";
      }
    }
    EXPECT_LT(header->bounds.height, width == kMinWindowWidth ? 150 : 110);
  }
  // The window cannot be made smaller than the minimum.
  auto* win = static_cast<SDL_Window*>(rt->window().sdl_window());
  // This is the window left by the loop's last pass, whose settings carried the minimum. SDL
  // raises a smaller requested size to that minimum.
  SDL_SetWindowSize(win, 500, 300);
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(win, &w, &h);
  EXPECT_GE(w, kMinWindowWidth);
  EXPECT_GE(h, kMinWindowHeight);
}

}  // namespace
}  // namespace qov::views
