// What a long message on screen costs a person: a key typed into the composer and a turn of the mouse
// wheel over the message list, with the newest message of a 200-message dialog short (the budget the
// screen keeps today), 64 KiB in one paragraph, 1 000 lines (both the longest still shown whole), or
// 2 MB shown whole after "Показать полностью"; and the row of that 2 MB message built alone, as every
// turn builds it. Runs under $DISPLAY, or starts a private Xvfb when none is set.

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
#include "ui/runtime.hpp"
#include "ui/screen_probe.hpp"
#include "ui/xvfb.hpp"
#include "views/app_views.hpp"
#include "views/composer.hpp"
#include "views/message_list.hpp"
#include "views/message_row.hpp"

namespace {

using namespace qov;

enum Newest : int { kShort = 0, kWide64KiB = 1, kThousandLines = 2, kExpanded2MB = 3 };

std::string newest_text(int kind) {
  std::string text;
  switch (kind) {
    case kWide64KiB:
      while (text.size() + 100 < views::kBodyWholeBytes)
        text += "Очень длинное сообщение без конца и края, слово за словом. ";
      break;
    case kThousandLines:
      for (std::size_t i = 0; i < views::kBodyWholeLines; ++i)
        text += "Строка " + std::to_string(i) + " [B]списка[/B]\n";
      break;
    case kExpanded2MB:
      while (text.size() < 2'000'000) text += "Очень длинное сообщение без конца и края, строка за строкой. ";
      break;
    default:
      text = "Короткое сообщение";
  }
  return text;
}

App dialog_app(int kind) {
  App app;
  app.own_user = User{1, "Анна Смирнова", "", "", "", ""};
  app.session_stamp = SessionStamp{"8f14e45f-ceea-4e7a-9b0c-2f3c1d5e6a7b", 1};
  app.now_ms = 1797661800000;
  for (int i = 0; i < 1000; ++i) {
    Chat c;
    c.dialog_id = i % 3 == 0 ? "chat" + std::to_string(i) : std::to_string(1000 + i);
    c.kind = i % 3 == 0 ? "chat" : "user";
    c.title = (i % 3 == 0 ? "Проектная группа " : "Сотрудник Фамилия ") + std::to_string(i);
    c.date_last_activity = app.now_ms - static_cast<std::int64_t>(i) * 3'600'000;
    app.chats.push_back(std::move(c));
  }
  app.open_dialog_id = "chat0";
  for (int i = 0; i < 200; ++i) {
    ChatMessage m;
    m.id = 5000 + i;
    m.dialog_id = "chat0";
    m.author_id = i % 4 == 0 ? 1 : 2 + i % 3;
    m.author_name = m.author_id == 1 ? "Анна Смирнова" : "Участник " + std::to_string(m.author_id);
    m.date = app.now_ms - static_cast<std::int64_t>(200 - i) * 1'800'000;
    m.text = "Сообщение " + std::to_string(i);
    app.messages.push_back(std::move(m));
  }
  app.messages.back().text = newest_text(kind);
  if (kind == kExpanded2MB) app.expanded_messages.insert(app.messages.back().id);
  return app;
}

struct Client {
  App app;
  std::unique_ptr<ui::Runtime<UiMessage>> rt;

  bool open(benchmark::State& state, App a) {
    app = std::move(a);
    ui::Program<UiMessage> p;
    p.view = [this] { return views::app_view(app); };
    p.update = [this](UiMessage m) { return app_update(app, std::move(m)); };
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

// The SDL key and text events of one letter to the settled frame that shows it.
void BM_KeyTypedWithNewestMessage(benchmark::State& state) {
  Client c;
  if (!c.open(state, dialog_app(static_cast<int>(state.range(0))))) return;
  c.rt->window().focus(views::kComposerKey);
  ui::wake_ui();
  c.settle();
  int typed = 0;
  for (auto _ : state) {
    if (++typed % 200 == 0) {
      state.PauseTiming();
      c.app.composer = ui::EditorContent();
      ui::wake_ui();
      c.settle();
      state.ResumeTiming();
    }
    test::push_key(SDLK_a, SDL_SCANCODE_A, SDL_KEYDOWN);
    test::push_text("а");
    test::push_key(SDLK_a, SDL_SCANCODE_A, SDL_KEYUP);
    c.settle();
  }
}
BENCHMARK(BM_KeyTypedWithNewestMessage)
    ->Arg(kShort)
    ->Arg(kWide64KiB)
    ->Arg(kThousandLines)
    ->Arg(kExpanded2MB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Two clicks of the wheel over the message list, up for twenty turns and down again, to the settled frame.
void BM_WheelWithNewestMessage(benchmark::State& state) {
  Client c;
  if (!c.open(state, dialog_app(static_cast<int>(state.range(0))))) return;
  auto* win = static_cast<SDL_Window*>(c.rt->window().sdl_window());
  int turn = 0;
  for (auto _ : state) {
    SDL_WarpMouseInWindow(win, 760, 400);
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SDL_GetWindowID(win);
    e.wheel.y = (turn++ / 20) % 2 == 0 ? 2 : -2;
    SDL_PushEvent(&e);
    c.settle();
  }
}
BENCHMARK(BM_WheelWithNewestMessage)
    ->Arg(kShort)
    ->Arg(kWide64KiB)
    ->Arg(kThousandLines)
    ->Arg(kExpanded2MB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The element tree of one row whose 2 MB body is shown whole, as each turn builds the rows in sight.
void BM_RowOfExpandedHugeMessage(benchmark::State& state) {
  const App app = dialog_app(kExpanded2MB);
  const views::MessageRowContext ctx;
  for (auto _ : state) {
    auto row = views::message_row<UiMessage>(ctx, app.messages.back());
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_RowOfExpandedHugeMessage)->Unit(benchmark::kMillisecond);

}  // namespace
