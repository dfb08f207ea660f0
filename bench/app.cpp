// The update step at the sizes a real account reaches: a 50-message page merged into the 200
// messages of the open dialog, and a chat list of 1 000 chats.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/app_update.hpp"
#include "app/start.hpp"

namespace {

using namespace qov;

ChatMessage message(std::int64_t id) {
  ChatMessage m;
  m.dialog_id = "chat1";
  m.id = id;
  m.author_id = 2 + id % 5;
  m.author_name = "Автор";
  m.date = 1'700'000'000'000 + id;
  m.text = "Сообщение номер " + std::to_string(id) + " с [b]разметкой[/b] и ссылкой https://example.com";
  return m;
}

// Signed in, "chat1" open and confirmed, 200 messages shown.
App open_dialog_app() {
  AppInit init;
  User own;
  own.id = 1;
  own.name = "Я";
  init.own_user = own;
  init.open_dialog_id = std::string("chat1");
  for (std::int64_t id = 1001; id <= 1200; ++id) init.messages.push_back(message(id));
  App app = std::move(start_app(std::move(init)).app);
  app.dialog_open.confirmed_generation = app.dialog_open.generation;
  app.dialog_open.fresh_page_seen = true;
  return app;
}

// first_id: 1151 overlaps the newest 50 (a poll that brings edits); 1201 is 50 new messages.
void MessagesMerged(benchmark::State& state) {
  App app = open_dialog_app();
  const std::vector<ChatMessage> shown = app.messages;
  ev::MessagesMerged page{"chat1", {}, {}};
  for (std::int64_t id = state.range(0); id < state.range(0) + 50; ++id) page.messages.push_back(message(id));
  for (auto _ : state) {
    state.PauseTiming();
    app.messages = shown;
    UiMessage m = msg::WorkerEvent{page};
    state.ResumeTiming();
    benchmark::DoNotOptimize(app_update(app, std::move(m)));
  }
}
BENCHMARK(MessagesMerged)->Arg(1151)->Arg(1201)->Unit(benchmark::kMicrosecond);

void ChatsLoaded(benchmark::State& state) {
  App app = open_dialog_app();
  std::vector<Chat> chats;
  for (int i = 0; i < 1000; ++i) {
    Chat c;
    c.dialog_id = i % 2 ? std::to_string(100 + i) : "chat" + std::to_string(i);
    c.kind = i % 2 ? "user" : "chat";
    c.title = "Чат " + std::to_string(i);
    c.avatar = "https://team.example.com/avatar/" + std::to_string(i) + ".png";
    c.date_last_activity = 1'700'000'000'000 - (i * 7919) % 100000;
    c.pinned = i % 97 == 0;
    chats.push_back(std::move(c));
  }
  for (auto _ : state) {
    state.PauseTiming();
    UiMessage m = msg::WorkerEvent{ev::ChatsLoaded{chats}};
    state.ResumeTiming();
    benchmark::DoNotOptimize(app_update(app, std::move(m)));
  }
}
BENCHMARK(ChatsLoaded)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
