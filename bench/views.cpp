// Screen budgets: the main screen with 1 000 chats and 200 messages of an open group chat built, laid out
// and drawn (one turn, goal under 16 ms), each step alone, and a key typed into the composer with that
// screen open, from the key event to the presented frame. Runs under $DISPLAY, or starts a private Xvfb
// when none is set.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_update.hpp"
#include "long_text.hpp"
#include "ui/layout.hpp"
#include "ui/runtime.hpp"
#include "ui/screen_probe.hpp"
#include "ui/xvfb.hpp"
#include "views/app_views.hpp"
#include "views/composer.hpp"
#include "views/message_list.hpp"

namespace {

using namespace qov;

App big_app(int message_count = 200) {
  App app;
  app.own_user = User{1, "Анна Смирнова", "", "", "", ""};
  app.session_stamp = SessionStamp{"8f14e45f-ceea-4e7a-9b0c-2f3c1d5e6a7b", 1};
  app.now_ms = 1797661800000;
  for (int i = 0; i < 1000; ++i) {
    Chat c;
    c.dialog_id = i % 3 == 0 ? "chat" + std::to_string(i) : std::to_string(1000 + i);
    c.kind = i % 3 == 0 ? "chat" : "user";
    c.title = (i % 3 == 0 ? "Проектная группа " : "Сотрудник Фамилия ") + std::to_string(i);
    c.color = "#2E9E6B";
    c.unread = static_cast<std::uint32_t>(i % 7 == 0 ? i : 0);
    c.date_last_activity = app.now_ms - static_cast<std::int64_t>(i) * 3'600'000;
    c.last_message = MessagePreview{};
    c.last_message->text = "Последнее сообщение чата номер " + std::to_string(i) + ", довольно длинное";
    app.chats.push_back(std::move(c));
  }
  app.open_dialog_id = "chat0";
  for (int i = 0; i < message_count; ++i) {
    ChatMessage m;
    m.id = 5000 + i;
    m.dialog_id = "chat0";
    m.author_id = i % 4 == 0 ? 1 : 2 + i % 3;
    m.author_name = m.author_id == 1 ? "Анна Смирнова" : "Участник " + std::to_string(m.author_id);
    m.date = app.now_ms - static_cast<std::int64_t>(message_count - i) * 1'800'000;
    m.text = i % 5 == 0
                 ? "[B]Важно:[/B] обсудим план на неделю, сроки и ответственных; нужен ответ до вечера "
                   "пятницы, иначе перенесём встречу на следующий понедельник."
                 : "Сообщение " + std::to_string(i);
    if (i % 9 == 0) m.reply_to = 5000 + i - 3;
    app.messages.push_back(std::move(m));
  }
  app.readers = {{2, "Участник 2", 5150}, {3, "", 5199}};
  return app;
}

std::optional<std::unique_ptr<ui::Window>> open_window(benchmark::State& state) {
  auto window = ui::Window::open(ui::WindowSettings{});
  if (!window) {
    state.SkipWithError(window.error().c_str());
    return std::nullopt;
  }
  return std::move(*window);
}

void BM_MainScreenView(benchmark::State& state) {
  const App app = big_app();
  for (auto _ : state) benchmark::DoNotOptimize(views::app_view(app));
}
BENCHMARK(BM_MainScreenView)->Unit(benchmark::kMillisecond);

void BM_MainScreenLayout(benchmark::State& state) {
  auto window = open_window(state);
  if (!window) return;
  const App app = big_app();
  const auto tree = views::app_view(app);
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = tree;
    state.ResumeTiming();
    ui::layout(copy.node(), (*window)->size(), (*window)->metrics());
    benchmark::DoNotOptimize(copy.node().bounds);
  }
}
BENCHMARK(BM_MainScreenLayout)->Unit(benchmark::kMillisecond);

void BM_MainScreenFrame(benchmark::State& state) {
  auto window = open_window(state);
  if (!window) return;
  const App app = big_app();
  auto tree = views::app_view(app);
  ui::layout(tree.node(), (*window)->size(), (*window)->metrics());
  (*window)->frame(tree.node());
  for (auto _ : state) benchmark::DoNotOptimize((*window)->frame(tree.node()));
}
BENCHMARK(BM_MainScreenFrame)->Unit(benchmark::kMillisecond);

// What every turn after a message costs: the view built, laid out and drawn once.
void BM_MainScreenTurn(benchmark::State& state) {
  auto window = open_window(state);
  if (!window) return;
  const App app = big_app();
  for (auto _ : state) {
    auto tree = views::app_view(app);
    ui::layout(tree.node(), (*window)->size(), (*window)->metrics());
    benchmark::DoNotOptimize((*window)->frame(tree.node()));
  }
}
BENCHMARK(BM_MainScreenTurn)->Unit(benchmark::kMillisecond);

// The application in the runtime, as the client runs it, with a stream for messages from "the worker".
struct Client {
  App app;
  std::vector<UiMessage> inbox;
  std::unique_ptr<ui::Runtime<UiMessage>> rt;

  bool open(benchmark::State& state, App a) {
    app = std::move(a);
    ui::Program<UiMessage> p;
    p.view = [this] { return views::app_view(app); };
    p.update = [this](UiMessage m) { return app_update(app, std::move(m)); };
    p.subscriptions.stream = [this](std::vector<UiMessage>& out) {
      for (UiMessage& m : inbox) out.push_back(std::move(m));
      inbox.clear();
      return ui::StreamStatus::Open;
    };
    auto r = ui::Runtime<UiMessage>::open(ui::WindowSettings{}, std::move(p));
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return false;
    }
    rt = std::move(*r);
    rt->window().scroll_to_end(views::kMessageScrollId);
    ui::wake_ui();
    settle();
    return true;
  }
  void settle() {
    rt->pump(0);
    while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || rt->window().holds_input()) rt->pump(0);
  }
};

// A letter typed into the focused composer: the SDL key and text events to the frame that shows it, through
// the runtime, the update step and the views; pumped until the turn has settled. Returns the time until
// the first presented frame after the key.
double type_a_key(Client& c) {
  auto& rt = c.rt;
  const auto frames = rt->window().frames_presented();
  const auto t0 = std::chrono::steady_clock::now();
  double first_frame_ms = 0;
  bool seen = false;
  test::push_key(SDLK_a, SDL_SCANCODE_A, SDL_KEYDOWN);
  test::push_text("а");
  test::push_key(SDLK_a, SDL_SCANCODE_A, SDL_KEYUP);
  while (rt->window().frames_presented() == frames || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) ||
         rt->window().holds_input()) {
    rt->pump(0);
    if (!seen && rt->window().frames_presented() != frames) {
      seen = true;
      first_frame_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
  }
  return first_frame_ms;
}

// The argument is the number of messages in the open dialog.
void BM_KeyTypedIntoComposer(benchmark::State& state) {
  Client c;
  if (!c.open(state, big_app(static_cast<int>(state.range(0))))) return;
  App& app = c.app;
  c.rt->window().focus(views::kComposerKey);
  ui::wake_ui();
  c.settle();
  int typed = 0;
  double first_frame_ms = 0;
  for (auto _ : state) {
    if (++typed % 200 == 0) {
      state.PauseTiming();
      app.composer = ui::EditorContent();
      ui::wake_ui();
      c.settle();
      state.ResumeTiming();
    }
    first_frame_ms += type_a_key(c);
  }
  // The time until the first presented frame after the key; the benchmark's own time runs until the turn
  // has settled. One pump handles the key and draws the turn's frames, so the two are close.
  state.counters["first_frame_ms"] = first_frame_ms / static_cast<double>(state.iterations());
  state.counters["composer_bytes"] = static_cast<double>(app.composer.text().size());
}
BENCHMARK(BM_KeyTypedIntoComposer)->Arg(200)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A letter typed at the end of a composer holding 3 MB, with the 200 messages of the dialog on screen: the
// whole path of the key, as above. The argument is the length of its lines (0: one paragraph).
void BM_KeyIntoComposerHolding3Mb(benchmark::State& state) {
  Client c;
  App a = big_app(200);
  a.composer = ui::EditorContent(bench::long_text(static_cast<std::size_t>(state.range(0))));
  if (!c.open(state, std::move(a))) return;
  c.rt->window().focus(views::kComposerKey);
  ui::wake_ui();
  c.settle();
  double first_frame_ms = 0;
  const auto frames = c.rt->window().frames_run();
  for (auto _ : state) first_frame_ms += type_a_key(c);
  state.counters["first_frame_ms"] = first_frame_ms / static_cast<double>(state.iterations());
  state.counters["frames_per_key"] =
      static_cast<double>(c.rt->window().frames_run() - frames) / static_cast<double>(state.iterations());
  state.counters["composer_bytes"] = static_cast<double>(c.app.composer.text().size());
}
BENCHMARK(BM_KeyIntoComposerHolding3Mb)
    ->Arg(0)
    ->Arg(70)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

// One turn of the mouse wheel over the message list of a long dialog, up and then down again, to the
// settled frame.
void BM_WheelOverLongDialog(benchmark::State& state) {
  Client c;
  if (!c.open(state, big_app(static_cast<int>(state.range(0))))) return;
  auto* win = static_cast<SDL_Window*>(c.rt->window().sdl_window());
  int turn = 0;
  const auto frames = c.rt->window().frames_run();
  const auto presents = c.rt->window().frames_presented();
  for (auto _ : state) {
    const int clicks = (turn++ / 20) % 2 == 0 ? 2 : -2;
    SDL_WarpMouseInWindow(win, 760, 400);
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SDL_GetWindowID(win);
    e.wheel.y = clicks;
    SDL_PushEvent(&e);
    c.settle();
  }
  const auto turns = static_cast<double>(state.iterations());
  state.counters["frames"] = static_cast<double>(c.rt->window().frames_run() - frames) / turns;
  state.counters["presents"] = static_cast<double>(c.rt->window().frames_presented() - presents) / turns;
}
BENCHMARK(BM_WheelOverLongDialog)->Arg(200)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the client does while idle with a dialog open: a polling round merges the newest page again.
// Idle CPU is this turn's time over the polling interval.
void BM_PollingMergeIntoLongDialog(benchmark::State& state) {
  App a = big_app(static_cast<int>(state.range(0)));
  a.dialog_generation.bump();
  a.dialog_open = DialogOpenState{std::nullopt, "chat0", a.dialog_generation.current(), false, false};
  a.dialog_open.confirmed_generation = a.dialog_generation.current();
  Client c;
  if (!c.open(state, std::move(a))) return;
  std::vector<ChatMessage> page(c.app.messages.end() - 50, c.app.messages.end());
  for (auto _ : state) {
    c.inbox.push_back(msg::WorkerEvent{ev::MessagesMerged{"chat0", page, {}}});
    ui::wake_ui();
    c.settle();
  }
}
BENCHMARK(BM_PollingMergeIntoLongDialog)->Arg(200)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A dialog whose newest message is 2 MB of text: its arrival, and each later turn (a polling merge).
void BM_HugeMessageTurn(benchmark::State& state) {
  App a = big_app(200);
  std::string huge;
  while (huge.size() < 2'000'000) huge += "Очень длинное сообщение без конца и края, строка за строкой. ";
  a.messages.back().text = huge;
  a.dialog_generation.bump();
  a.dialog_open = DialogOpenState{std::nullopt, "chat0", a.dialog_generation.current(), false, false};
  a.dialog_open.confirmed_generation = a.dialog_generation.current();
  Client c;
  const auto t0 = std::chrono::steady_clock::now();
  if (!c.open(state, std::move(a))) return;
  state.counters["arrival_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::vector<ChatMessage> page(c.app.messages.end() - 1, c.app.messages.end());
  for (auto _ : state) {
    c.inbox.push_back(msg::WorkerEvent{ev::MessagesMerged{"chat0", page, {}}});
    ui::wake_ui();
    c.settle();
  }
}
BENCHMARK(BM_HugeMessageTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
