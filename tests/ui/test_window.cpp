// The toolkit in a real window under a private Xvfb: screenshots probed at laid-out rectangles, and the
// input bridge driven by synthetic SDL events.

#include <SDL.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/x_keysyms.hpp"
#include "ui/query.hpp"
#include "ui/runtime.hpp"
#include "ui/sample_screen.hpp"
#include "ui/screen_probe.hpp"
#include "ui/xvfb.hpp"

extern char** environ;

namespace qov::ui {
namespace {

using test::colour_near;
using test::pixel_at;
using Rgb = test::Pixel;

const Rect& bounds(const Node& tree, std::string_view id) {
  const Node* n = query::find_by_id(tree, id);
  EXPECT_NE(n, nullptr) << id;
  static const Rect none;
  return n ? n->bounds : none;
}

class SampleWindow : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime<test::SampleMsg>> open_sample() {
    Program<test::SampleMsg> p;
    p.view = [this] { return test::sample_view(state); };
    p.update = [this](test::SampleMsg m) { return test::sample_update(state, std::move(m)); };
    auto rt = Runtime<test::SampleMsg>::open(WindowSettings{}, std::move(p));
    EXPECT_TRUE(rt) << (rt ? "" : rt.error());
    return rt ? std::move(*rt) : nullptr;
  }
  test::SampleState state;
};

TEST_F(SampleWindow, screenshot_shows_bubbles_buttons_and_panels_in_their_colours) {
  QOV_REQUIRE_XVFB(x);
  auto rt = open_sample();
  ASSERT_TRUE(rt);
  auto shot = rt->window().screenshot();
  ASSERT_TRUE(shot) << shot.error();
  ASSERT_TRUE(write_png(std::string(QOV_UI_SCREENSHOT_DIR) + "/sample_screen.png", *shot));
  const Node& tree = rt->tree();

  const Rect own = bounds(tree, "bubble-own");
  EXPECT_TRUE(colour_near(pixel_at(*shot, own.x + 4, own.y + own.height / 2), 0x4B8BF7));
  // Radius 14 at the bottom left leaves the pane showing; radius 4 at the bottom right does not.
  EXPECT_TRUE(colour_near(pixel_at(*shot, own.x + 2, own.bottom() - 2), 0x0F1620));
  EXPECT_TRUE(colour_near(pixel_at(*shot, own.right() - 2.5f, own.bottom() - 2.5f), 0x4B8BF7));
  EXPECT_TRUE(colour_near(pixel_at(*shot, own.x + 2, own.y + 2), 0x0F1620));

  const Rect other = bounds(tree, "bubble-other");
  EXPECT_TRUE(colour_near(pixel_at(*shot, other.x + 5, other.y + other.height / 2), 0x1C2634));
  EXPECT_TRUE(colour_near(pixel_at(*shot, other.right() - 2, other.bottom() - 2), 0x0F1620));
  EXPECT_TRUE(colour_near(pixel_at(*shot, other.x + 1, other.bottom() - 1.5f), 0x243042, 24));

  // A highlighted own bubble has a white 2 px border.
  const Rect symbols = bounds(tree, "bubble-symbols");
  EXPECT_TRUE(colour_near(pixel_at(*shot, symbols.x + symbols.width / 2, symbols.y + 0.5f), 0xFFFFFF, 30));

  const Rect send = bounds(tree, "send");
  EXPECT_TRUE(colour_near(pixel_at(*shot, send.x + 4, send.y + send.height / 2), 0x4B8BF7));
  // The disabled primary button: accent at half alpha over the panel.
  const Rect disabled = bounds(tree, "disabled-primary");
  EXPECT_TRUE(colour_near(pixel_at(*shot, disabled.x + 4, disabled.y + disabled.height / 2), 0x2F538E, 8));
  const Rect attach = bounds(tree, "attach");
  EXPECT_TRUE(colour_near(pixel_at(*shot, attach.x + 4, attach.y + attach.height / 2), 0x141B25));
  // The 1 px border may straddle two pixel rows.
  const Rgb top0 = pixel_at(*shot, attach.x + attach.width / 2, attach.y);
  const Rgb top1 = pixel_at(*shot, attach.x + attach.width / 2, attach.y + 1);
  EXPECT_TRUE(colour_near(top0.b > top1.b ? top0 : top1, 0x33435A, 30));

  const Rect selected = bounds(tree, "chat-row-0");
  EXPECT_TRUE(colour_near(pixel_at(*shot, selected.x + 4, selected.y + selected.height / 2), 0x1A2C48));
  const Rect resting = bounds(tree, "chat-row-2");
  EXPECT_TRUE(colour_near(pixel_at(*shot, resting.x + 4, resting.y + resting.height / 2), 0x141B25));
  const Rect sidebar = bounds(tree, "sidebar");
  EXPECT_TRUE(colour_near(pixel_at(*shot, sidebar.x + 200, sidebar.bottom() - 20), 0x141B25));

  // Text is drawn: the 26 px title has light pixels inside its box.
  const Node* title = query::find_text(tree, "Qov Zura");
  ASSERT_NE(title, nullptr);
  int lit = 0;
  for (float y = title->bounds.y; y < title->bounds.bottom(); y += 1) {
    for (float xx = title->bounds.x; xx < title->bounds.right(); xx += 1) {
      const Rgb p = pixel_at(*shot, xx, y);
      if (p.r > 150 && p.g > 150 && p.b > 150) ++lit;
    }
  }
  EXPECT_GT(lit, 100);
}

TEST_F(SampleWindow, no_gl_library_is_loaded) {
  QOV_REQUIRE_XVFB(x);
  auto rt = open_sample();
  ASSERT_TRUE(rt);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    EXPECT_EQ(line.find("libGL"), std::string::npos) << line;
    EXPECT_EQ(line.find("libEGL"), std::string::npos) << line;
  }
}

TEST_F(SampleWindow, idle_loop_draws_nothing_without_events) {
  QOV_REQUIRE_XVFB(x);
  auto rt = open_sample();
  ASSERT_TRUE(rt);
  while (rt->pump(100)) {
    if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) break;
  }
  const auto frames = rt->window().frames_presented();
  EXPECT_TRUE(rt->pump(300));
  EXPECT_EQ(rt->window().frames_presented(), frames);
}

// A frame that would paint the picture already on screen is run (ImGui settles its state) but neither
// rasterised nor presented; a lost screen is painted again.
TEST_F(SampleWindow, a_frame_identical_to_the_screen_is_not_presented_but_an_exposed_window_is) {
  QOV_REQUIRE_XVFB(x);
  auto rt = open_sample();
  ASSERT_TRUE(rt);
  while (rt->pump(100)) {
    if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) break;
  }
  const auto run = rt->window().frames_run();
  const auto presented = rt->window().frames_presented();
  rt->window().focus("none");  // asks for frames that change nothing on screen
  wake_ui();
  EXPECT_TRUE(rt->pump(200));
  EXPECT_GT(rt->window().frames_run(), run);
  EXPECT_EQ(rt->window().frames_presented(), presented);

  SDL_Event exposed{};
  exposed.type = SDL_WINDOWEVENT;
  exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
  exposed.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(rt->window().sdl_window()));
  SDL_PushEvent(&exposed);
  EXPECT_TRUE(rt->pump(200));
  EXPECT_GT(rt->window().frames_presented(), presented) << "the exposed window must be painted again";
}

TEST_F(SampleWindow, an_image_replaced_by_one_of_the_same_size_is_shown) {
  QOV_REQUIRE_XVFB(x);
  struct Msg {
    int n = 0;
  };
  auto solid = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 40 * 40; ++i) px.insert(px.end(), {r, g, b, 255});
    return make_image(40, 40, std::move(px));
  };
  ImageHandle shown = solid(250, 20, 20);
  std::vector<Msg> inbox;
  Program<Msg> p;
  p.view = [&] { return Ui<Msg>::container(Ui<Msg>::image(shown, 40, 40)).padding(10).id("box"); };
  p.update = [&](Msg m) {
    // A new picture of the same size each time; the old one goes, and its texture with it.
    shown = m.n % 2 == 1 ? solid(250, 20, 20) : solid(20, 250, 20);
    return Task<Msg>{};
  };
  p.subscriptions.stream = [&](std::vector<Msg>& out) {
    out.insert(out.end(), inbox.begin(), inbox.end());
    inbox.clear();
    return StreamStatus::Open;
  };
  auto rt = Runtime<Msg>::open(WindowSettings{"t", 200, 100, 16, {}}, std::move(p));
  ASSERT_TRUE(rt) << rt.error();
  for (int round = 0; round < 4; ++round) {
    const bool red = round % 2 == 1;
    inbox.push_back(Msg{round});
    wake_ui();
    (*rt)->pump(200);
    (*rt)->pump(50);
    auto shot = (*rt)->window().screenshot();
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_TRUE(colour_near(pixel_at(*shot, 30, 30), red ? 0xFA1414 : 0x14FA14)) << round;
  }
}

TEST_F(SampleWindow, scroll_to_end_and_bounds_query_see_the_laid_out_list) {
  QOV_REQUIRE_XVFB(x);
  struct Msg {
    int kind = 0;  // 0 rebuild, 1 bounds
    float y = 0;
  };
  int rows = 5;
  std::optional<WidgetBounds> list_bounds;
  std::optional<WidgetBounds> row_bounds;
  Program<Msg> p;
  p.view = [&] {
    using U = Ui<Msg>;
    auto col = U::column().spacing(6);
    for (int i = 0; i < rows; ++i)
      col.push(U::container(U::text("строка " + std::to_string(i))).id("r" + std::to_string(i)));
    return U::scrollable(std::move(col)).id("list").height(Fixed(200));
  };
  p.update = [&](Msg m) -> Task<Msg> {
    if (m.kind == 0) {
      rows = 300;
      return Task<Msg>::batch({Task<Msg>::scroll_to_end("list"),
                               Task<Msg>::query_bounds({"list", "r250", "nope"}, [&](const auto& found) {
                                 list_bounds = found[0];
                                 row_bounds = found[1];
                                 EXPECT_FALSE(found[2]);
                                 return Task<Msg>::none();
                               })});
    }
    return {};
  };
  p.boot = Task<Msg>::deliver(Msg{0});
  auto rt = Runtime<Msg>::open(WindowSettings{}, std::move(p));
  ASSERT_TRUE(rt) << rt.error();
  ASSERT_TRUE(list_bounds);
  ASSERT_TRUE(row_bounds);
  EXPECT_FLOAT_EQ(list_bounds->bounds.height, 200);
  EXPECT_GT(list_bounds->content.height, 300 * 20);
  EXPECT_GT(row_bounds->bounds.y, list_bounds->bounds.y + 200);  // far below the viewport, unscrolled
  const float max = list_bounds->content.height - 200;
  EXPECT_NEAR((*rt)->window().scroll_offset("list"), max, 1.0f);
}

// The scroll lands on whole pixels: an end with a fraction above one half must still count as "at the
// end", or a list that grows afterwards (a sent message gaining its action row) stops short of it.
TEST_F(SampleWindow, list_snapped_to_a_fractional_end_follows_its_growth) {
  QOV_REQUIRE_XVFB(x);
  struct Msg {
    int rows = 0;
    bool snap = false;
  };
  int rows = 5;
  std::vector<Msg> inbox;
  Program<Msg> p;
  p.view = [&] {
    using U = Ui<Msg>;
    auto col = U::column();
    for (int i = 0; i < rows; ++i) col.push(U::container(U::text("строка")).height(Fixed(10.77f)));
    return U::scrollable(std::move(col)).id("list").height(Fixed(200));
  };
  p.update = [&](Msg m) -> Task<Msg> {
    rows = m.rows;
    return m.snap ? Task<Msg>::scroll_to_end("list") : Task<Msg>{};
  };
  p.subscriptions.stream = [&](std::vector<Msg>& out) {
    for (Msg& m : inbox) out.push_back(m);
    inbox.clear();
    return StreamStatus::Open;
  };
  p.boot = Task<Msg>::deliver(Msg{40, true});  // 430.8 high: the end lies at 230.8
  auto rt = Runtime<Msg>::open(WindowSettings{}, std::move(p));
  ASSERT_TRUE(rt) << rt.error();
  for (int i = 0; i < 5; ++i) (*rt)->pump(0);
  EXPECT_NEAR((*rt)->window().scroll_offset("list"), 230.8f, 1.0f);
  inbox.push_back(Msg{60, false});
  wake_ui();
  for (int i = 0; i < 5; ++i) (*rt)->pump(50);
  const Node* list = query::find_by_id((*rt)->tree(), "list");
  ASSERT_NE(list, nullptr);
  const float end = list->content_height - 200;
  EXPECT_GT(end, 440.0f);
  EXPECT_NEAR((*rt)->window().scroll_offset("list"), end, 1.0f);
}

// A window too small for its bands leaves the message list no height at all; the list must then draw
// nothing rather than spread over the composer below it.
TEST_F(SampleWindow, scrollable_squeezed_to_no_height_draws_nothing_over_the_bands_below) {
  QOV_REQUIRE_XVFB(x);
  struct Msg {};
  const auto filled = [](std::uint32_t rgb, float height) {
    ContainerStyle s;
    s.background = Color::rgb(rgb);
    return Ui<Msg>::container(Ui<Msg>::text("")).style(s).width(Fill).height(Fixed(height));
  };
  Program<Msg> p;
  p.view = [&] {
    using U = Ui<Msg>;
    return U::column(filled(0xFF0000, 100), U::scrollable(filled(0x00FF00, 300)).id("list"),
                     filled(0x0000FF, 900).id("below"));
  };
  p.update = [](Msg) { return Task<Msg>{}; };
  auto rt = Runtime<Msg>::open(WindowSettings{}, std::move(p));
  ASSERT_TRUE(rt) << rt.error();
  EXPECT_FLOAT_EQ(bounds((*rt)->tree(), "list").height, 0);
  auto shot = (*rt)->window().screenshot();
  ASSERT_TRUE(shot) << shot.error();
  const Rect below = bounds((*rt)->tree(), "below");
  EXPECT_TRUE(colour_near(pixel_at(*shot, below.x + 20, below.y + 50), 0x0000FF));
}

TEST_F(SampleWindow, background_thread_wakes_the_blocked_loop) {
  QOV_REQUIRE_XVFB(x);
  struct Msg {
    int n = 0;
  };
  std::mutex mu;
  std::vector<Msg> inbox;
  std::vector<int> got;
  Program<Msg> p;
  p.view = [] { return Ui<Msg>::text("ждём"); };
  p.update = [&](Msg m) {
    got.push_back(m.n);
    return Task<Msg>{};
  };
  p.subscriptions.stream = [&](std::vector<Msg>& out) {
    std::lock_guard lock(mu);
    for (Msg& m : inbox) out.push_back(m);
    inbox.clear();
    return StreamStatus::Open;
  };
  {
    std::lock_guard lock(mu);
    inbox.push_back(Msg{1});  // sent before the window opened: nothing could wake it yet
  }
  auto rt = Runtime<Msg>::open(WindowSettings{}, std::move(p));
  ASSERT_TRUE(rt) << rt.error();
  ASSERT_EQ(got, std::vector<int>{1});
  got.clear();
  while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) (*rt)->pump(0);
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
      std::lock_guard lock(mu);
      inbox.push_back(Msg{42});
    }
    wake_ui();
  });
  for (int i = 0; i < 20 && got.empty(); ++i) (*rt)->pump(5000);
  sender.join();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], 42);
}

TEST_F(SampleWindow, first_frame_hook_runs_once_after_a_presented_frame) {
  QOV_REQUIRE_XVFB(x);
  struct Msg {
    int n = 0;
  };
  int calls = 0;
  Program<Msg> p;
  p.view = [] { return Ui<Msg>::text("кадр"); };
  p.update = [](Msg) { return Task<Msg>{}; };
  p.on_first_frame = [&] { ++calls; };
  auto rt = Runtime<Msg>::open(WindowSettings{}, std::move(p));
  ASSERT_TRUE(rt) << rt.error();
  EXPECT_EQ(calls, 1);
  EXPECT_GE((*rt)->window().frames_presented(), 1u);
  wake_ui();
  (*rt)->window().focus("none");  // forces frames
  (*rt)->pump(200);
  EXPECT_EQ(calls, 1);
}

TEST_F(SampleWindow, resized_window_is_laid_out_again) {
  QOV_REQUIRE_XVFB(x);
  struct Msg {
    int n = 0;
  };
  Program<Msg> p;
  p.view = [] { return Ui<Msg>::container(Ui<Msg>::text("x")).width(Fill).height(Fill).id("root"); };
  p.update = [](Msg) { return Task<Msg>{}; };
  auto rt = Runtime<Msg>::open(WindowSettings{"t", 400, 300, 16, {}}, std::move(p));
  ASSERT_TRUE(rt) << rt.error();
  EXPECT_FLOAT_EQ(bounds((*rt)->tree(), "root").width, 400);
  SDL_SetWindowSize(static_cast<SDL_Window*>((*rt)->window().sdl_window()), 640, 480);
  for (int i = 0; i < 50 && bounds((*rt)->tree(), "root").width != 640; ++i) (*rt)->pump(100);
  EXPECT_FLOAT_EQ(bounds((*rt)->tree(), "root").width, 640);
  EXPECT_FLOAT_EQ(bounds((*rt)->tree(), "root").height, 480);
}

TEST_F(SampleWindow, background_task_result_comes_back_as_a_message) {
  QOV_REQUIRE_XVFB(x);
  struct Msg {
    int n = 0;
  };
  std::vector<int> got;
  Program<Msg> p;
  p.view = [] { return Ui<Msg>::text("фон"); };
  p.update = [&](Msg m) {
    got.push_back(m.n);
    return Task<Msg>{};
  };
  p.boot = Task<Msg>::background([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return std::optional<Msg>(Msg{7});
  });
  auto rt = Runtime<Msg>::open(WindowSettings{}, std::move(p));
  ASSERT_TRUE(rt) << rt.error();
  for (int i = 0; i < 20 && got.empty(); ++i) (*rt)->pump(5000);
  ASSERT_EQ(got, std::vector<int>{7});
}

TEST_F(SampleWindow, messages_left_after_a_long_chain_of_queries_are_handled_without_a_new_event) {
  QOV_REQUIRE_XVFB(x);
  struct Msg {
    int n = 0;
  };
  constexpr int kHops = 200;  // each hop waits for a laid-out tree
  int last = -1;
  Program<Msg> p;
  p.view = [] { return Ui<Msg>::text("цепочка").id("t"); };
  p.update = [&](Msg m) -> Task<Msg> {
    last = m.n;
    if (m.n >= kHops) return {};
    return Task<Msg>::query_bounds({"t"}, [n = m.n](const auto&) { return Task<Msg>::deliver(Msg{n + 1}); });
  };
  p.boot = Task<Msg>::deliver(Msg{0});
  auto rt = Runtime<Msg>::open(WindowSettings{}, std::move(p));
  ASSERT_TRUE(rt) << rt.error();
  while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) (*rt)->pump(0);
  for (int i = 0; i < 100 && last < kHops; ++i) (*rt)->pump(0);
  EXPECT_EQ(last, kHops);
}

// ---- input bridge ----

struct EdMsg {
  enum class Kind { Action, Enter, Input, Escape, Replace, SetInput, Press, Released, Down, Submit };
  Kind kind = Kind::Action;
  EditorAction action;
  std::string text;
};

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    auto started = test::Xvfb::start(why);
    if (!started) GTEST_SKIP() << "Xvfb unavailable: " << why;
    xvfb.emplace(std::move(*started));
    open();
  }

  void open() {
    Program<EdMsg> p;
    p.view = [this] {
      using U = Ui<EdMsg>;
      return U::column(U::editor("ed", content)
                           .height(64)
                           .padding(Padding(9, 12))
                           .size(14)
                           .id("ed")
                           .placeholder("Сообщение...")
                           .on_action([](EditorAction a) {
                             return EdMsg{EdMsg::Kind::Action, std::move(a), {}};
                           })
                           .key_binding([](const KeyPress& k) {
                             if (k.key == Key::Enter && !k.modifiers.shift) {
                               return Binding<EdMsg>::custom(EdMsg{EdMsg::Kind::Enter, {}, {}});
                             }
                             if (k.key == Key::ArrowDown && !k.modifiers.any()) {
                               return Binding<EdMsg>::custom(EdMsg{EdMsg::Kind::Down, {}, {}});
                             }
                             return Binding<EdMsg>::default_binding();
                           }),
                       U::text_input("in", "Поиск", input)
                           .on_input([](std::string t) {
                             return EdMsg{EdMsg::Kind::Input, {}, std::move(t)};
                           })
                           .on_submit(EdMsg{EdMsg::Kind::Submit, {}, {}}),
                       U::button(U::text("Нажми")).on_press(EdMsg{EdMsg::Kind::Press, {}, {}}).id("btn"))
          .padding(10)
          .spacing(10);
    };
    p.update = [this](EdMsg m) {
      switch (m.kind) {
        case EdMsg::Kind::Action:
          ++actions;
          if (!refuse_actions) content.perform(m.action);
          break;
        case EdMsg::Kind::Enter:
          ++enters;
          sent.push_back(content.text());
          if (clear_on_enter) content = EditorContent();
          break;
        case EdMsg::Kind::Input:
          input = m.text;
          break;
        case EdMsg::Kind::Escape:
          ++escapes;
          break;
        case EdMsg::Kind::Replace:
          content = EditorContent(m.text);
          break;
        case EdMsg::Kind::SetInput:
          input = m.text;
          break;
        case EdMsg::Kind::Press:
          ++presses;
          break;
        case EdMsg::Kind::Released:
          ++releases;
          break;
        case EdMsg::Kind::Down:
          ++downs;
          break;
        case EdMsg::Kind::Submit:
          ++submits;
          break;
      }
      return Task<EdMsg>{};
    };
    p.subscriptions.keyboard = [](const KeyEvent& k) -> std::optional<EdMsg> {
      if (k.kind == KeyEvent::Kind::Pressed && k.key == Key::Escape && !k.modifiers.any()) {
        return EdMsg{EdMsg::Kind::Escape, {}, {}};
      }
      if (k.kind == KeyEvent::Kind::Released && k.key == Key::Enter)
        return EdMsg{EdMsg::Kind::Released, {}, {}};
      return std::nullopt;
    };
    p.subscriptions.stream = [this](std::vector<EdMsg>& out) {
      for (EdMsg& m : inbox) out.push_back(std::move(m));
      inbox.clear();
      return StreamStatus::Open;
    };
    auto r = Runtime<EdMsg>::open(WindowSettings{"test", 500, 300, 16, {}}, std::move(p));
    ASSERT_TRUE(r) << r.error();
    rt = std::move(*r);
    settle();
  }

  void settle() {
    rt->pump(0);
    while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || rt->window().holds_input()) rt->pump(0);
  }
  // Queued without a turn in between: what arrives while the GUI thread is busy with a slow frame.
  static void push_key(SDL_Keycode sym, SDL_Scancode code, Uint32 type, Uint16 mod = KMOD_NONE) {
    test::push_key(sym, code, type, mod);
  }
  static void push_text(const char* utf8) { test::push_text(utf8); }
  void focus(const std::string& key) {
    rt->window().focus(key);
    wake_ui();
    settle();
  }
  void key(SDL_Keycode sym, SDL_Scancode code, Uint16 mod) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
      test::push_key(sym, code, type, mod);
      settle();
    }
  }
  // What a background thread would post; handled on the next turn.
  void post(EdMsg m) {
    inbox.push_back(std::move(m));
    wake_ui();
    settle();
  }
  // SDL carries at most 31 bytes in a text event: longer texts go in pieces, as an input method sends them.
  void type(std::string_view utf8) {
    while (!utf8.empty()) {
      std::size_t n = std::min<std::size_t>(utf8.size(), 30);
      while (n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
      test::push_text(std::string(utf8.substr(0, n)).c_str());
      utf8.remove_prefix(n);
    }
    settle();
  }

  // Real X input through xdotool. `pumping`: the window handles events while xdotool sends them, at the
  // pace its own `sleep` and `--delay` give; otherwise they pile up and arrive in one batch, as they do
  // while the GUI is busy with a slow frame.
  bool xdo(std::vector<std::string> args, bool pumping) { return run("xdotool", std::move(args), pumping); }
  bool run(std::string prog, std::vector<std::string> args, bool pumping) {
    std::vector<char*> argv{prog.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (pumping) {
      while (waitpid(pid, &status, WNOHANG) == 0) rt->pump(5);
    } else {
      waitpid(pid, &status, 0);
    }
    // What the server sent last is still on its way to the window.
    for (int i = 0; i < 20; ++i) rt->pump(5);
    settle();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string x_window() const { return std::to_string(rt->window().native_handle().value); }
  // The X keyboard focus on the window and the pointer over the editor.
  void point_at_editor() {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/xdotool")) << "xdotool is not installed";
    // With a Russian group in the keyboard map xdotool types Cyrillic with its own keys; without one it
    // remaps a spare key for every letter, and letters typed quickly then go missing on the way.
    ASSERT_TRUE(run("setxkbmap", {"-layout", "us,ru"}, true));
    ASSERT_TRUE(xdo({"windowfocus", "--sync", x_window()}, true));
    const Rect e = bounds(rt->tree(), "ed");
    ASSERT_TRUE(xdo({"mousemove", "--window", x_window(), std::to_string(static_cast<int>(e.x + 40)),
                     std::to_string(static_cast<int>(e.y + e.height / 2))},
                    true));
    ASSERT_EQ(SDL_GetKeyboardFocus(), static_cast<SDL_Window*>(rt->window().sdl_window()));
  }

  std::optional<test::Xvfb> xvfb;  // outlives the window
  std::vector<EdMsg> inbox;
  EditorContent content;
  std::string input;
  int enters = 0;
  int escapes = 0;
  int presses = 0;
  int releases = 0;
  int downs = 0;
  int submits = 0;
  int actions = 0;
  bool refuse_actions = false;
  bool clear_on_enter = false;
  std::vector<std::string> sent;  // the editor's text each Enter saw
  std::unique_ptr<Runtime<EdMsg>> rt;
};

TEST_F(Bridge, enter_gives_the_binding_message_and_inserts_no_newline) {
  focus("ed");
  type("привет");
  ASSERT_EQ(content.text(), "привет");
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE);
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(content.text(), "привет");
  key(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NONE);
  EXPECT_EQ(enters, 2);
  EXPECT_EQ(content.text(), "привет");
}

TEST_F(Bridge, enter_release_reaches_the_keyboard_subscription) {
  focus("ed");
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE);
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(releases, 1);
}

TEST_F(Bridge, arrow_keys_go_through_the_binding_or_move_the_cursor) {
  focus("ed");
  type("раз");
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LSHIFT);
  type("два");
  key(SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_NONE);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(content.cursor_position(), (CursorPosition{1, 6}));  // the binding took it: no move
  // Default: the editor moves the cursor (ImGui takes the end of the text for a line of its own, so the
  // first Up lands at the start of the last line).
  key(SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE);
  key(SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE);
  EXPECT_EQ(content.cursor_position().line, 0u);
  key(SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_LSHIFT);
  EXPECT_EQ(downs, 1);  // with a modifier the binding leaves Down to the editor
  EXPECT_EQ(content.text(), "раз\nдва");
}

TEST_F(Bridge, shift_enter_inserts_a_newline) {
  focus("ed");
  type("раз");
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LSHIFT);
  type("два");
  EXPECT_EQ(enters, 0);
  EXPECT_EQ(content.text(), "раз\nдва");
  EXPECT_EQ(content.cursor_position(), (CursorPosition{1, 6}));
}

TEST_F(Bridge, escape_with_typed_text_keeps_the_text) {
  focus("ed");
  type("не потерять");
  key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE);
  type("!");
  EXPECT_EQ(content.text(), "не потерять!");
  EXPECT_EQ(escapes, 1);

  focus("in");
  type("поиск");
  key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE);
  EXPECT_EQ(input, "поиск");
  EXPECT_EQ(escapes, 2);
  type("!");
  EXPECT_EQ(input, "поиск!");
}

TEST_F(Bridge, replaced_content_shows_its_text_and_cursor) {
  focus("ed");
  type("старый");
  // The application replaces the content while the editor has the keyboard (a send, a mention insert).
  post(EdMsg{EdMsg::Kind::Replace, {}, "новый текст"});
  type("!");
  EXPECT_EQ(content.text(), "новый текст!");
  post(EdMsg{EdMsg::Kind::Replace, {}, ""});
  type("x");
  EXPECT_EQ(content.text(), "x");
}

TEST_F(Bridge, refused_edit_is_not_shown) {
  focus("in");
  type("ab");
  ASSERT_EQ(input, "ab");
  // The application decides what the input holds: dropping the typed text takes it out of the widget.
  post(EdMsg{EdMsg::Kind::SetInput, {}, ""});
  type("c");
  EXPECT_EQ(input, "c");
}

// Dropped actions (an editor while its text is being saved) must not come back on every frame.
TEST_F(Bridge, refused_editor_action_is_reported_once_and_not_shown) {
  focus("ed");
  type("ab");
  ASSERT_EQ(content.text(), "ab");
  refuse_actions = true;
  const int before = actions;
  key(SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE);
  EXPECT_EQ(actions - before, 1);
  type("c");
  EXPECT_EQ(content.text(), "ab");
  refuse_actions = false;
  type("d");
  EXPECT_EQ(content.text().find('c'), std::string::npos);
  EXPECT_NE(content.text().find('d'), std::string::npos);
}

TEST_F(Bridge, text_typed_just_before_enter_in_one_batch_is_in_the_sent_text) {
  focus("ed");
  clear_on_enter = true;  // a send empties the composer
  push_text("быстро");
  push_key(SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KEYDOWN);
  push_key(SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KEYUP);
  push_text("ещё");
  settle();
  EXPECT_EQ(sent, (std::vector<std::string>{"быстро"}));
  EXPECT_EQ(releases, 1);
  // What was typed after the send stays in the emptied composer.
  EXPECT_EQ(content.text(), "ещё");
}

TEST_F(Bridge, key_pressed_and_released_within_one_batch_still_edits) {
  focus("ed");
  type("abc");
  push_key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, SDL_KEYDOWN);
  push_key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, SDL_KEYUP);
  settle();
  EXPECT_EQ(content.text(), "ab");
  // Text, a cursor move and more text keep their order.
  push_key(SDLK_LEFT, SDL_SCANCODE_LEFT, SDL_KEYDOWN);
  push_key(SDLK_LEFT, SDL_SCANCODE_LEFT, SDL_KEYUP);
  push_text("X");
  push_key(SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KEYDOWN, KMOD_LSHIFT);
  push_key(SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KEYUP, KMOD_LSHIFT);
  push_text("Y");
  settle();
  EXPECT_EQ(content.text(), "aX\nYb");
  EXPECT_EQ(enters, 0);
}

TEST_F(Bridge, focus_on_a_key_not_on_screen_is_dropped) {
  focus("nowhere");
  EXPECT_FALSE(rt->window().wants_frame());
  const auto frames = rt->window().frames_presented();
  wake_ui();
  settle();
  EXPECT_LE(rt->window().frames_presented() - frames, 2u);
}

TEST_F(Bridge, input_keeps_the_keyboard_after_enter_submits) {
  focus("in");
  type("a");
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE);
  EXPECT_EQ(submits, 1);
  type("b");
  EXPECT_EQ(input, "ab");
}

TEST_F(Bridge, click_on_a_button_emits_its_message) {
  auto* win = static_cast<SDL_Window*>(rt->window().sdl_window());
  rt->window().raise();
  settle();
  const Rect b = bounds(rt->tree(), "btn");
  SDL_WarpMouseInWindow(win, static_cast<int>(b.x + b.width / 2), static_cast<int>(b.y + b.height / 2));
  SDL_PumpEvents();
  settle();
  if (SDL_GetKeyboardFocus() != win) GTEST_SKIP() << "the X server gave the window no focus";
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.windowID = SDL_GetWindowID(win);
    e.button.x = static_cast<int>(b.x + b.width / 2);
    e.button.y = static_cast<int>(b.y + b.height / 2);
    SDL_PushEvent(&e);
    settle();
  }
  EXPECT_EQ(presses, 1);
}

// ---- the wrapping editor, typed into with xdotool ----

// Light pixels (the editor's text) in a rectangle of the screenshot.
int lit_pixels(const RgbaImage& shot, float x0, float y0, float x1, float y1) {
  int lit = 0;
  for (float y = y0; y < y1; y += 1) {
    for (float x = x0; x < x1; x += 1) {
      const Rgb p = pixel_at(shot, x, y);
      if (p.r > 120 && p.g > 120 && p.b > 120) ++lit;
    }
  }
  return lit;
}

TEST_F(Bridge, long_line_wraps_at_the_box_and_its_first_word_stays_in_view) {
  const float line = 14 * 1.3f;
  // The editor keeps the height the screen gives it, empty or full.
  EXPECT_FLOAT_EQ(bounds(rt->tree(), "ed").height, 64);
  point_at_editor();
  focus("ed");
  const std::string first = "Первое слово длинной строки, которую набирают в поле ввода без переносов";
  ASSERT_TRUE(xdo({"type", "--delay", "8", first}, true));
  EXPECT_EQ(content.text(), first);  // no break of the drawing reaches the text
  const Rect e = bounds(rt->tree(), "ed");
  EXPECT_FLOAT_EQ(e.height, 64);
  auto shot = rt->window().screenshot();
  ASSERT_TRUE(shot) << shot.error();
  ASSERT_TRUE(write_png(std::string(QOV_UI_SCREENSHOT_DIR) + "/editor_wrapped.png", *shot));
  const float top = e.y + 9;
  EXPECT_GT(lit_pixels(*shot, e.x + 12, top, e.x + 60, top + line), 40) << "the first word is not shown";
  EXPECT_GT(lit_pixels(*shot, e.x + 12, top + line, e.x + 60, top + 2 * line), 40) << "no second line";
  EXPECT_EQ(lit_pixels(*shot, e.x, e.y, e.x + 11, e.bottom()), 0) << "text drawn over the left padding";
  EXPECT_EQ(lit_pixels(*shot, e.right() - 11, e.y, e.right(), e.bottom()), 0)
      << "text past the right padding";

  // More lines than the box holds: it scrolls so that the caret's line is shown.
  const std::string more = " и ещё несколько слов, пока строк не станет больше, чем помещается в поле";
  ASSERT_TRUE(xdo({"type", "--delay", "0", more}, false));
  EXPECT_EQ(content.text(), first + more);
  const Rect full = bounds(rt->tree(), "ed");
  EXPECT_FLOAT_EQ(full.height, 64);
  shot = rt->window().screenshot();
  ASSERT_TRUE(shot) << shot.error();
  ASSERT_TRUE(write_png(std::string(QOV_UI_SCREENSHOT_DIR) + "/editor_scrolled.png", *shot));
  const float bottom = full.bottom() - 9;
  EXPECT_GT(lit_pixels(*shot, full.x + 12, bottom - line + 3, full.right() - 12, bottom), 40)
      << "the caret's line is not shown";
}

TEST_F(Bridge, wrapped_lines_take_clicks_home_end_and_vertical_moves) {
  point_at_editor();
  focus("ed");
  const std::string text = "первая строка текста довольно длинная, чтобы перенестись на вторую строку поля";
  type(text);
  const Rect e = bounds(rt->tree(), "ed");
  ASSERT_FLOAT_EQ(e.height, 64);
  // Home and End stay on the drawn line; Up goes to the first drawn line, not to the start of the text.
  key(SDLK_HOME, SDL_SCANCODE_HOME, KMOD_NONE);
  const std::size_t second_start = content.cursor_offset();
  EXPECT_GT(second_start, 0u);
  EXPECT_LT(second_start, text.size());
  EXPECT_EQ(text[second_start - 1], ' ');
  key(SDLK_END, SDL_SCANCODE_END, KMOD_NONE);
  EXPECT_EQ(content.cursor_offset(), text.size());
  key(SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE);
  EXPECT_GT(content.cursor_offset(), 0u);
  EXPECT_LT(content.cursor_offset(), second_start);
  key(SDLK_END, SDL_SCANCODE_END, KMOD_NONE);
  EXPECT_EQ(content.cursor_offset(), second_start - 1);  // before the space of the break
  key(SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_LSHIFT);
  EXPECT_EQ(content.anchor_offset(), second_start - 1);
  EXPECT_GT(content.cursor_offset(), second_start);
  push_key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, SDL_KEYUP);  // else the click extends the selection
  settle();
  // A click at the start of the second drawn line puts the caret there.
  ASSERT_TRUE(xdo({"mousemove", "--window", x_window(), std::to_string(static_cast<int>(e.x + 12)),
                   std::to_string(static_cast<int>(e.y + 9 + 14 * 1.3f * 1.5f)), "click", "1"},
                  true));
  EXPECT_EQ(content.cursor_offset(), second_start);
  EXPECT_EQ(content.anchor_offset(), second_start);
  EXPECT_EQ(content.text(), text);
}

// An edit: the old text set by the application, a click into the editor, Select-all and the new text
// typed over it. At a person's pace and in one burst the typed text replaces the old one.
TEST_F(Bridge, select_all_after_a_click_replaces_the_old_text_at_any_speed) {
  for (const bool person : {true, false}) {
    SCOPED_TRACE(person ? "a person's pace" : "one burst");
    post(EdMsg{EdMsg::Kind::Replace, {}, "Строка один\nСтрока два"});
    point_at_editor();
    const std::string fixed = "Строка один (исправлено)";
    std::vector<std::string> road =
        person ? std::vector<std::string>{"mousedown", "1",   "sleep",   "0.1",     "mouseup", "1",
                                          "sleep",     "0.3", "keydown", "ctrl",    "sleep",   "0.08",
                                          "key",       "a",   "sleep",   "0.08",    "keyup",   "ctrl",
                                          "sleep",     "0.2", "type",    "--delay", "60",      fixed}
               : std::vector<std::string>{"click", "1", "key", "ctrl+a", "type", "--delay", "0", fixed};
    ASSERT_TRUE(xdo(road, person));
    ASSERT_TRUE(xdo({"key", "Return"}, person));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), fixed);
    // Out of the editor for the next round: a click on the button.
    const Rect b = bounds(rt->tree(), "btn");
    ASSERT_TRUE(xdo({"mousemove", "--window", x_window(), std::to_string(static_cast<int>(b.x + 5)),
                     std::to_string(static_cast<int>(b.y + 5)), "click", "1"},
                    true));
  }
}

// ---- characters beyond the toolkit's 16 bits ----

const std::string kWide = "😀👍 𝐀 𠀀";

TEST_F(Bridge, characters_beyond_sixteen_bits_typed_or_pasted_reach_the_text_byte_for_byte) {
  focus("ed");
  type(kWide);
  EXPECT_EQ(content.text(), kWide);
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.back(), kWide);

  // Mixed into one batch with plain text, in order.
  post(EdMsg{EdMsg::Kind::Replace, {}, ""});
  push_text("a");
  push_text("😀");
  push_text("b");
  settle();
  EXPECT_EQ(content.text(), "a😀b");

  // Pasted from the clipboard, and copied back out of the editor unchanged.
  post(EdMsg{EdMsg::Kind::Replace, {}, ""});
  ASSERT_EQ(SDL_SetClipboardText(("x" + kWide).c_str()), 0) << SDL_GetError();
  key(SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL);
  EXPECT_EQ(content.text(), "x" + kWide);
  key(SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL);
  key(SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL);
  char* copied = SDL_GetClipboardText();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(std::string(copied), "x" + kWide);
  SDL_free(copied);

  // A character beyond 16 bits is deleted and stepped over whole.
  post(EdMsg{EdMsg::Kind::Replace, {}, "a😀b"});
  key(SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE);
  key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE);
  EXPECT_EQ(content.text(), "ab");
  EXPECT_EQ(content.cursor_offset(), 1u);

  // The text input takes them as well.
  focus("in");
  type(kWide);
  EXPECT_EQ(input, kWide);
  ASSERT_EQ(SDL_SetClipboardText("👍"), 0) << SDL_GetError();
  key(SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL);
  EXPECT_EQ(input, kWide + "👍");
}

TEST_F(Bridge, characters_beyond_sixteen_bits_typed_through_x_keys_reach_the_text) {
  point_at_editor();
  focus("ed");
  // Bound for the whole test: with xdotool's own passing mapping a client that reads the key late
  // looks it up in the map restored meanwhile (tests/support/x_keysyms.hpp).
  const testing::KeysymsBound bound(kWide);
  ASSERT_EQ(bound.error(), "");
  for (int i = 0; i < 3; ++i) {
    wake_ui();
    settle();
  }
  // Read as they come, and read only once xdotool has ended (a client busy for the whole burst).
  for (bool reading : {true, false}) {
    SCOPED_TRACE(reading);
    post(EdMsg{EdMsg::Kind::Replace, {}, ""});
    ASSERT_TRUE(xdo({"type", "--delay", "12", kWide}, reading));
    for (int i = 0; i < 3; ++i) settle();
    EXPECT_EQ(content.text(), kWide);
  }
}

// "Изменить" on a message holding an emoji: the editor with the keyboard keeps it, and Select-all with
// the new text typed over it gives exactly that text.
TEST_F(Bridge, text_with_an_emoji_put_in_by_the_application_survives_the_keyboard_and_an_edit) {
  // Put in, then the keyboard given to the editor: typing goes on at the end of the text.
  post(EdMsg{EdMsg::Kind::Replace, {}, "a😀b"});
  focus("ed");
  for (int i = 0; i < 5; ++i) {
    wake_ui();
    settle();
  }
  EXPECT_EQ(content.text(), "a😀b");
  type("c");
  EXPECT_EQ(content.text(), "a😀bc");
  // Put in while the editor has the keyboard.
  post(EdMsg{EdMsg::Kind::Replace, {}, "a😀b"});
  for (int i = 0; i < 5; ++i) {
    wake_ui();
    settle();
  }
  EXPECT_EQ(content.text(), "a😀b");
  key(SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL);
  type("a😀b!");
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.back(), "a😀b!");

  // The same text in the input.
  post(EdMsg{EdMsg::Kind::SetInput, {}, "a😀b"});
  focus("in");
  key(SDLK_END, SDL_SCANCODE_END, KMOD_NONE);
  type("!");
  EXPECT_EQ(input, "a😀b!");
}

TEST_F(Bridge, a_held_click_into_an_editor_holding_emoji_changes_nothing) {
  const std::string text = "ab😀😀😀cd";
  post(EdMsg{EdMsg::Kind::Replace, {}, text});
  point_at_editor();
  const int before = actions;
  ASSERT_TRUE(xdo({"mousedown", "1", "sleep", "0.1", "mouseup", "1"}, true));
  for (int i = 0; i < 5; ++i) {
    wake_ui();
    settle();
  }
  EXPECT_EQ(content.text(), text);
  EXPECT_GE(actions - before, 1) << "the click put no caret";
  type("!");
  EXPECT_EQ(content.text().find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(content.text().find('\0'), std::string::npos);
  EXPECT_EQ(content.text().size(), text.size() + 1);
}

// Columns of a line where the caret (a 1 px bar of the light text colour) stands, and the rightmost
// coloured (emoji) column.
struct LineProbe {
  std::vector<int> caret_columns;
  std::vector<int> coloured_columns;
  // The rightmost coloured column left of the caret.
  int ink_right() const {
    int right = -1;
    for (int x : coloured_columns) {
      if (!caret_columns.empty() && x < caret_columns.front()) right = x;
    }
    return right;
  }
};

LineProbe probe_line(const RgbaImage& shot, float x0, float x1, float y0, float y1) {
  LineProbe p;
  for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x) {
    int bar = 0;
    bool coloured = false;
    for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y) {
      const Rgb c = pixel_at(shot, static_cast<float>(x), static_cast<float>(y));
      if (c.r > 150 && c.g > 150 && c.b > 150 && std::abs(c.r - c.b) < 40) ++bar;
      if (c.r > 150 && c.g > 100 && c.b < 90) coloured = true;
    }
    if (bar >= 12) p.caret_columns.push_back(x);
    if (coloured) p.coloured_columns.push_back(x);
  }
  return p;
}

TEST_F(Bridge, the_caret_after_each_emoji_stands_at_the_drawn_glyphs_right_edge) {
  post(EdMsg{EdMsg::Kind::Replace, {}, "😀😀😀"});
  focus("ed");
  key(SDLK_HOME, SDL_SCANCODE_HOME, KMOD_NONE);
  const Rect e = bounds(rt->tree(), "ed");
  const float top = e.y + 9;
  const float line = 14 * 1.3f;
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    key(SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_NONE);
    ASSERT_EQ(content.cursor_offset(), static_cast<std::size_t>(4 * i));
    auto shot = rt->window().screenshot();
    ASSERT_TRUE(shot) << shot.error();
    ASSERT_TRUE(
        write_png(std::string(QOV_UI_SCREENSHOT_DIR) + "/editor_emoji_" + std::to_string(i) + ".png", *shot));
    const LineProbe p = probe_line(*shot, e.x + 10, e.right() - 10, top, top + line);
    ASSERT_EQ(p.caret_columns.size(), 1u) << "no single caret on the line";
    ASSERT_GE(p.ink_right(), 0) << "no emoji drawn";
    EXPECT_LE(std::abs(p.caret_columns.front() - (p.ink_right() + 1)), 2)
        << "caret at " << p.caret_columns.front() << ", the emoji's right edge at " << p.ink_right() + 1;
  }
}

// The first and the last row with text ink in a band of the screenshot, relative to its top.
std::pair<int, int> inked_rows(const RgbaImage& shot, float x0, float x1, float y0, float y1) {
  int first = -1;
  int last = -1;
  for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y) {
    if (lit_pixels(shot, x0, static_cast<float>(y), x1, static_cast<float>(y + 1)) == 0) continue;
    if (first < 0) first = y - static_cast<int>(y0);
    last = y - static_cast<int>(y0);
  }
  return {first, last};
}

// With more lines than the box holds, it scrolls by whole lines: the first visible line stands where a
// first line stands unscrolled, not cut.
TEST_F(Bridge, a_scrolled_editor_shows_its_first_visible_line_whole) {
  focus("ed");
  type("слово");
  const Rect e = bounds(rt->tree(), "ed");
  EXPECT_FLOAT_EQ(e.height, 64);
  const float line = 14 * 1.3f;
  const float top = e.y + 9;
  auto shot = rt->window().screenshot();
  ASSERT_TRUE(shot) << shot.error();
  // The first letters only: the caret stands after the word.
  const float x1 = e.x + 12 + 20;
  const auto unscrolled = inked_rows(*shot, e.x + 12, x1, top, top + line);
  ASSERT_GE(unscrolled.first, 0);
  for (int i = 0; i < 4; ++i) {
    key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LSHIFT);
    type("слово");
  }
  ASSERT_EQ(bounds(rt->tree(), "ed").y, e.y);
  shot = rt->window().screenshot();
  ASSERT_TRUE(shot) << shot.error();
  ASSERT_TRUE(write_png(std::string(QOV_UI_SCREENSHOT_DIR) + "/editor_whole_lines.png", *shot));
  EXPECT_EQ(lit_pixels(*shot, e.x + 12, e.y + 1, e.right() - 12, top), 0) << "ink above the first line";
  EXPECT_EQ(inked_rows(*shot, e.x + 12, x1, top, top + line), unscrolled)
      << "the first visible line is not where a whole line stands";
  EXPECT_EQ(inked_rows(*shot, e.x + 12, x1, top + line, top + 2 * line), unscrolled)
      << "the caret's line is not whole";
}

}  // namespace
}  // namespace qov::ui
