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
  EXPECT_GT(own->bounds.x + own->bounds.width / 2, pane.x + pane.width / 2);
  const ui::Node* other = bubble(false);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(probe::colour_near(
      probe::pixel_at(img, other->bounds.x + 5, other->bounds.y + other->bounds.height / 2), 0x1C2634));
  EXPECT_LT(other->bounds.x, pane.x + 40);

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
  ASSERT_EQ(app.messages.size(), before + 1);
  const ChatMessage& pending = app.messages.front();  // negative ids sort first in the open list
  EXPECT_EQ(pending.text, "первая\nвторая");
  EXPECT_LT(pending.id, 0);
  EXPECT_EQ(app.composer.text(), "");
  // Shown at once, below the history.
  const ui::Node* shown = q::find_text(rt->tree(), "первая\nвторая");
  ASSERT_NE(shown, nullptr);
  EXPECT_GT(shown->bounds.y, q::find_text(rt->tree(), "Я тоже буду.")->bounds.y);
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
  EXPECT_EQ(q::find_by_id(rt->tree(), "chat-9")->button->style(ui::ButtonStatus::Active).background,
            palette::selected);
}

}  // namespace
}  // namespace qov::views
