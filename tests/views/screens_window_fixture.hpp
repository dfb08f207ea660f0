#pragma once
// The screens in a real window under a private Xvfb, driven by the application's own update step and
// pumped turn by turn by the test.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_update.hpp"
#include "app/start.hpp"
#include "app_fixture.hpp"
#include "ui/pointer_probe.hpp"
#include "ui/query.hpp"
#include "ui/runtime.hpp"
#include "ui/screen_probe.hpp"
#include "ui/xvfb.hpp"
#include "views/app_views.hpp"
#include "views/theme.hpp"

namespace qov::views {

namespace q = ui::query;
namespace probe = qov::test;

class ScreensWindow : public ::testing::Test {
 protected:
  void open(App state, ui::WindowSettings settings = {}) {
    std::string why;
    auto started = probe::Xvfb::start(why);
    if (!started) GTEST_SKIP() << "Xvfb unavailable: " << why;
    xvfb.emplace(std::move(*started));
    app = std::move(state);
    ui::Program<UiMessage> p;
    p.view = [this] { return app_view(app); };
    p.update = [this](UiMessage m) {
      if (change) std::exchange(change, {})(app);
      return app_update(app, std::move(m));
    };
    p.subscriptions.keyboard = [](const ui::KeyEvent& k) { return global_key_listener(k); };
    p.subscriptions.stream = [this](std::vector<UiMessage>& out) {
      for (UiMessage& m : inbox) out.push_back(std::move(m));
      inbox.clear();
      return ui::StreamStatus::Open;
    };
    auto r = ui::Runtime<UiMessage>::open(settings, std::move(p));
    ASSERT_TRUE(r) << r.error();
    rt = std::move(*r);
    settle();
  }
  // Changes the state as a background result would, then lets the window show it.
  void apply(std::function<void(App&)> fn) {
    change = std::move(fn);
    inbox.push_back(msg::DismissInfo{});
    ui::wake_ui();
    settle();
  }
  // A message as the worker posts it, through the update step.
  void post(UiMessage m) {
    inbox.push_back(std::move(m));
    ui::wake_ui();
    settle();
  }
  void worker(WorkerEvent e) { post(msg::WorkerEvent{std::move(e)}); }
  // A sidebar click on the chat and the worker's confirmation, then the cached page.
  void open_dialog(const std::string& id, std::vector<ChatMessage> cached) {
    post(msg::OpenDialog{id});
    worker(ev::DialogSwitched{id, app.dialog_generation.current()});
    worker(DialogOpened{id, std::move(cached), {}, app.dialog_generation.current(), 1});
  }
  // The message list's rectangle on screen and where a message's text is drawn in it.
  ui::Rect list_rect() { return rect("message-scroll"); }
  std::optional<float> screen_y(std::string_view text) {
    const ui::Node* n = q::find_text(rt->tree(), text);
    if (n == nullptr) return std::nullopt;
    return n->bounds.y - rt->window().scroll_offset("message-scroll");
  }
  bool shown(std::string_view text) {
    const std::optional<float> y = screen_y(text);
    const ui::Rect list = list_rect();
    return y && *y >= list.y && *y < list.bottom();
  }
  // ImGui reads the pointer only while the window has the keyboard focus.
  bool focused() {
    auto* win = static_cast<SDL_Window*>(rt->window().sdl_window());
    rt->window().raise();
    settle();
    return SDL_GetKeyboardFocus() == win;
  }
  void wheel_to_top() {
    auto* win = static_cast<SDL_Window*>(rt->window().sdl_window());
    const ui::Rect list = list_rect();
    for (int i = 0; i < 400 && rt->window().scroll_offset("message-scroll") > 0; ++i) {
      probe::push_wheel(win, list.x + list.width / 2, list.y + list.height / 2, 3);
      settle();
    }
  }
  void settle() {
    rt->pump(0);
    while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || rt->window().holds_input()) rt->pump(0);
  }
  void key(SDL_Keycode sym, SDL_Scancode code, Uint16 mod = KMOD_NONE) {
    probe::push_key(sym, code, SDL_KEYDOWN, mod);
    settle();
    probe::push_key(sym, code, SDL_KEYUP, mod);
    settle();
  }
  void type(const char* utf8) {
    probe::push_text(utf8);
    settle();
  }
  // Lets the window take what arrives for `ms`, as a running client does, and nothing more.
  void pump_for(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) rt->pump(5);
  }
  // The pointer as a person's hand moves it: to a point of the window, where it rests.
  bool move_pointer(float x, float y) {
    const std::string window = std::to_string(rt->window().native_handle().value);
    const bool ok = probe::xdotool({"mousemove", "--window", window, std::to_string(static_cast<int>(x)),
                                    std::to_string(static_cast<int>(y))});
    pump_for(100);
    return ok;
  }
  // A person's click: the pointer rests on the point, the button is held for `hold_ms`, then released,
  // and the pointer stays still afterwards.
  bool held_click(const ui::Rect& r, int hold_ms) {
    if (!move_pointer(r.x + r.width / 2, r.y + r.height / 2)) return false;
    if (!probe::xdotool({"mousedown", "1"})) return false;
    pump_for(hold_ms);
    if (!probe::xdotool({"mouseup", "1"})) return false;
    pump_for(300);
    return true;
  }
  ui::RgbaImage shot(const std::string& name) {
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
  const ui::Node* bubble(bool own) {
    const ui::ContainerStyle style = message_bubble_style(ui::dark_theme(), false, own, false);
    return probe::find_node(rt->tree(), [&](const ui::Node& n) { return n.style == style; });
  }

  std::optional<probe::Xvfb> xvfb;  // outlives the window
  App app;
  std::vector<UiMessage> inbox;
  std::function<void(App&)> change;
  std::unique_ptr<ui::Runtime<UiMessage>> rt;
};

}  // namespace qov::views
