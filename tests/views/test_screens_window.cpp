// The screens in a real window under a private Xvfb: screenshots of the sign-in card in each state and of
// the main screen with an open group chat, probed at laid-out rectangles; synthetic keys on the composer and
// a click on a chat row.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/runtime.hpp"
#include "ui/screen_probe.hpp"
#include "ui/xvfb.hpp"
#include "view_test_msg.hpp"
#include "views/chat_header.hpp"
#include "views/composer.hpp"
#include "views/folder_tabs.hpp"
#include "views/login_card.hpp"
#include "views/main_screen.hpp"
#include "views/message_list.hpp"
#include "views/message_row.hpp"
#include "views/sidebar_parts.hpp"

namespace qov::views {
namespace {

using test::El;
using test::Msg;
namespace q = ui::query;

struct Tab {
  std::string code, title;
  std::optional<std::uint32_t> unread;
};

// The screens composed as the application view composes them, over a small state of the test's own.
struct Screen {
  bool signed_in = true;
  LoginCard login = LoginCard::Idle;
  std::optional<std::string> login_text;
  std::vector<Chat> chats;
  std::vector<ChatMessage> messages;
  std::vector<ReaderEntry> readers;
  std::vector<Tab> tabs = {{"all", "Все", 3u}, {"unread", "Непрочитанные", 3u}};
  std::optional<std::string> open;
  ui::EditorContent composer;
  std::vector<std::string> sent;
  int escapes = 0;
  std::vector<Msg> log;

  El view() const {
    if (!signed_in) return login_screen<Msg>(login, login_text, Msg{"login"}, Msg{"copy"});
    return main_screen<Msg>(sidebar_el(), pane());
  }

  El sidebar_el() const {
    SidebarFacts f;
    f.own_name = std::string_view("Анна Смирнова");
    f.source = chats;
    if (open) f.open_dialog = *open;
    SidebarHandlers<Msg> h;
    h.logout = h.new_chat = h.retry = h.read_all = h.show_more = h.next_page = Msg{"other"};
    h.toggle_notifications = h.toggle_text = h.toggle_sound = Msg{"other"};
    h.filter_changed = [](std::string t) { return Msg{"filter", std::move(t)}; };
    h.open_dialog = [](std::string id) { return Msg{"open", std::move(id)}; };
    return sidebar<Msg>(f, std::move(h),
                        folder_tabs<Msg>(tabs, "all",
                                         [](const std::string& id) {
                                           return Msg{"folder", id};
                                         }),
                        std::nullopt);
  }

  El pane() const {
    if (!open) return chat_pane_empty<Msg>();
    ChatHeaderFacts hf;
    hf.title = "Проект Альфа";
    hf.subtitle = "чат";
    hf.found = hf.group = true;
    ChatHeaderMessages<Msg> hm{{"h"}, {"h"}, {"h"}, {"h"}, {"h"}, {"h"}, {"h"}, {"h"}};
    MessageRowContext ctx;
    ctx.own_user_id = 1;
    ctx.hide_authors = false;
    ctx.messages = messages;
    ctx.readers = readers;
    auto list = message_list<Msg>(messages, false, false, 0, Msg{"older"},
                                  [&](const ChatMessage& m) { return message_row<Msg>(ctx, m); });
    ComposerFacts cf;
    cf.own_user_id = 1;
    cf.dialog_open = true;
    cf.text = composer.text();
    ComposerHandlers<Msg> ch;
    ch.on_action = [](ui::EditorAction a) { return Msg{"compose", "", std::move(a)}; };
    ch.key_binding = [](const ui::KeyPress& k) {
      if (!k.focused) return ui::Binding<Msg>::ignore();
      if (k.key == ui::Key::Enter && !k.modifiers.shift) return ui::Binding<Msg>::custom(Msg{"enter"});
      return ui::Binding<Msg>::default_binding();
    };
    ch.send = Msg{"enter"};
    ch.attach = ch.record = Msg{"other"};
    return chat_pane_frame<Msg>(chat_header<Msg>(hf, std::nullopt, std::move(hm)), ui::Ui<Msg>::column(),
                                std::move(list), composer_view(cf, std::move(ch)));
  }

  El composer_view(const ComposerFacts& cf, ComposerHandlers<Msg> ch) const {
    return views::composer<Msg>(composer, cf, std::move(ch));
  }

  ui::Task<Msg> update(Msg m) {
    log.push_back(m);
    if (m.kind == "compose") composer.perform(m.action);
    if (m.kind == "open") open = m.text;
    if (m.kind == "escape") ++escapes;
    if (m.kind == "enter" && !composer.text().empty()) {
      sent.push_back(composer.text());
      composer = ui::EditorContent();
    }
    return {};
  }
};

Chat chat(std::string id, std::string title, std::string kind, std::uint32_t unread = 0) {
  Chat c;
  c.dialog_id = std::move(id);
  c.title = std::move(title);
  c.kind = std::move(kind);
  c.color = "#2E9E6B";
  c.unread = unread;
  return c;
}

ChatMessage message(std::int64_t id, std::int64_t author, std::string name, std::string text) {
  ChatMessage m;
  m.id = id;
  m.dialog_id = "chat7";
  m.author_id = author;
  m.author_name = std::move(name);
  m.text = std::move(text);
  m.date = 1797661800000 + id * 60'000;
  return m;
}

Screen group_chat_screen() {
  Screen s;
  s.chats = {chat("5", "Мария Кузнецова", "user", 2), chat("chat7", "Проект Альфа", "chat"),
             chat("9", "Борис Петров", "user")};
  s.messages = {message(10, 2, "Мария Кузнецова", "Доброе утро! Созвон в 11?"),
                message(11, 1, "Анна Смирнова", "Да, подключусь."),
                message(12, 3, "Борис Петров", "Я тоже буду.")};
  s.readers = {{2, "Мария Кузнецова", 11}};
  s.open = "chat7";
  return s;
}

class ScreensWindow : public ::testing::Test {
 protected:
  void open(Screen s) {
    std::string why;
    auto started = qov::test::Xvfb::start(why);
    if (!started) GTEST_SKIP() << "Xvfb unavailable: " << why;
    xvfb.emplace(std::move(*started));
    screen = std::move(s);
    ui::Program<Msg> p;
    p.view = [this] { return screen.view(); };
    p.update = [this](Msg m) {
      if (m.kind == "login-state" && pending) std::exchange(pending, {})(screen);
      return screen.update(std::move(m));
    };
    p.subscriptions.stream = [this](std::vector<Msg>& out) {
      for (Msg& m : inbox) out.push_back(std::move(m));
      inbox.clear();
      return ui::StreamStatus::Open;
    };
    p.subscriptions.keyboard = [](const ui::KeyEvent& k) -> std::optional<Msg> {
      if (k.kind == ui::KeyEvent::Kind::Pressed && k.key == ui::Key::Escape && !k.modifiers.any())
        return Msg{"escape"};
      return std::nullopt;
    };
    auto r = ui::Runtime<Msg>::open(ui::WindowSettings{}, std::move(p));
    ASSERT_TRUE(r) << r.error();
    rt = std::move(*r);
    settle();
  }
  // What a background thread would post, with a change to the state applied when it is handled.
  void post(Msg m, std::function<void(Screen&)> change) {
    pending = std::move(change);
    inbox.push_back(std::move(m));
    ui::wake_ui();
    settle();
  }
  void settle() {
    rt->pump(0);
    while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || rt->window().holds_input()) rt->pump(0);
  }
  void key(SDL_Keycode sym, SDL_Scancode code, Uint16 mod = KMOD_NONE) {
    qov::test::push_key(sym, code, SDL_KEYDOWN, mod);
    settle();
    qov::test::push_key(sym, code, SDL_KEYUP, mod);
    settle();
  }
  void type(const char* utf8) {
    qov::test::push_text(utf8);
    settle();
  }
  ui::RgbaImage shot(const char* name) {
    auto s = rt->window().screenshot();
    EXPECT_TRUE(s) << (s ? "" : s.error());
    if (!s) return {};
    EXPECT_TRUE(ui::write_png(std::string(QOV_VIEWS_SCREENSHOT_DIR) + "/" + name + ".png", *s));
    return std::move(*s);
  }
  const ui::Rect& rect(std::string_view id) {
    const ui::Node* n = q::find_by_id(rt->tree(), id);
    EXPECT_NE(n, nullptr) << id;
    static const ui::Rect none;
    return n ? n->bounds : none;
  }

  std::optional<qov::test::Xvfb> xvfb;  // outlives the window
  Screen screen;
  std::vector<Msg> inbox;
  std::function<void(Screen&)> pending;
  std::unique_ptr<ui::Runtime<Msg>> rt;
};

TEST_F(ScreensWindow, sign_in_card_sits_24_from_the_left_on_the_window_background_in_every_state) {
  Screen s;
  s.signed_in = false;
  open(std::move(s));
  if (!rt) return;
  struct Case {
    LoginCard state;
    std::optional<std::string> text;
    const char* name;
  };
  const Case cases[] = {{LoginCard::Idle, std::nullopt, "login_idle"},
                        {LoginCard::Idle, std::string("сервер недоступен"), "login_error"},
                        {LoginCard::Running, std::nullopt, "login_running"},
                        {LoginCard::LinkReady, std::nullopt, "login_link"},
                        {LoginCard::SettingsMissing, std::string("нет QOV_OAUTH_PORTAL"), "login_setup"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    post(Msg{"login-state"}, [&](Screen& sc) {
      sc.login = c.state;
      sc.login_text = c.text;
    });
    EXPECT_TRUE(q::find_text(rt->tree(), c.state == LoginCard::LinkReady ? "Вход в Telvara" : "Qov Zura"));
    if (c.text) {
      EXPECT_TRUE(q::find_text(rt->tree(), c.state == LoginCard::Idle ? "Ошибка: " + *c.text : *c.text));
    }
    const ui::RgbaImage img = shot(c.name);
    const ui::Rect card = rect("login-card");
    EXPECT_FLOAT_EQ(card.x, 24);
    EXPECT_FLOAT_EQ(card.width, 420);
    EXPECT_TRUE(qov::test::colour_near(qov::test::pixel_at(img, 5, 5), 0x0C1118));
    EXPECT_TRUE(qov::test::colour_near(qov::test::pixel_at(img, card.right() + 20, card.y + card.height / 2),
                                       0x0C1118));
    EXPECT_TRUE(
        qov::test::colour_near(qov::test::pixel_at(img, card.x + 8, card.y + card.height / 2), 0x141B25));
    // Centred vertically while shorter than the window.
    EXPECT_NEAR(card.y + card.height / 2, 760 / 2.0f, 2);
  }
}

TEST_F(ScreensWindow, main_screen_with_a_group_chat_shows_the_palette_at_its_rectangles) {
  open(group_chat_screen());
  if (!rt) return;
  const ui::RgbaImage img = shot("main_group_chat");
  const ui::Rect sidebar = rect("sidebar");
  EXPECT_FLOAT_EQ(sidebar.width, 340);
  EXPECT_TRUE(
      qov::test::colour_near(qov::test::pixel_at(img, sidebar.x + 170, sidebar.bottom() - 10), 0x141B25));
  const ui::Rect pane = rect("chat-pane");
  const ui::Rect header = rect("chat-header");
  EXPECT_TRUE(qov::test::colour_near(qov::test::pixel_at(img, pane.x + 4, header.bottom() + 4), 0x0F1620));
  EXPECT_TRUE(qov::test::colour_near(qov::test::pixel_at(img, pane.x + 4, header.y + 4), 0x141B25));

  auto bubble = [&](bool own) {
    const ui::ContainerStyle style = message_bubble_style(ui::dark_theme(), false, own, false);
    return qov::test::find_node(rt->tree(), [&](const ui::Node& n) { return n.style == style; });
  };
  const ui::Node* own = bubble(true);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(qov::test::colour_near(
      qov::test::pixel_at(img, own->bounds.x + 4, own->bounds.y + own->bounds.height / 2), 0x4B8BF7));
  EXPECT_GT(own->bounds.x, pane.x + pane.width / 2);  // own messages sit at the right
  const ui::Node* other = bubble(false);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(qov::test::colour_near(
      qov::test::pixel_at(img, other->bounds.x + 5, other->bounds.y + other->bounds.height / 2), 0x1C2634));
  EXPECT_LT(other->bounds.x, pane.x + 40);

  const ui::Rect selected = rect("chat-chat7");
  EXPECT_TRUE(qov::test::colour_near(
      qov::test::pixel_at(img, selected.x + 4, selected.y + selected.height / 2), 0x1A2C48));
  const ui::Rect resting = rect("chat-9");
  EXPECT_TRUE(qov::test::colour_near(qov::test::pixel_at(img, resting.x + 4, resting.y + resting.height / 2),
                                     0x141B25));
}

TEST_F(ScreensWindow, composer_keys_enter_sends_shift_enter_breaks_the_line_escape_keeps_the_text) {
  open(group_chat_screen());
  if (!rt) return;
  rt->window().focus(kComposerKey);
  ui::wake_ui();
  settle();
  type("первая");
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LSHIFT);
  type("вторая");
  EXPECT_EQ(screen.composer.text(), "первая\nвторая");
  key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(screen.escapes, 1);
  EXPECT_EQ(screen.composer.text(), "первая\nвторая");
  key(SDLK_RETURN, SDL_SCANCODE_RETURN);
  ASSERT_EQ(screen.sent.size(), 1u);
  EXPECT_EQ(screen.sent[0], "первая\nвторая");
  EXPECT_EQ(screen.composer.text(), "");
  // The emptied composer leaves the send button without action again.
  EXPECT_FALSE(q::find_button(ui::Element<Msg>(ui::Node(rt->tree())), "Отправить")->enabled);
}

TEST_F(ScreensWindow, click_on_a_chat_row_opens_its_dialog) {
  Screen s = group_chat_screen();
  s.open.reset();
  open(std::move(s));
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
  qov::test::push_click(win, row.x + row.width / 2, row.y + row.height / 2);
  settle();
  ASSERT_TRUE(screen.open);
  EXPECT_EQ(*screen.open, "9");
  EXPECT_TRUE(q::find_by_id(rt->tree(), "message-scroll"));
}

}  // namespace
}  // namespace qov::views
