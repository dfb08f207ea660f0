// The worker's synchronisation against the fake portal (HTTPS on loopback): one whole round with a
// dialog open and nothing new (every step due), a round with nothing due, and a new-messages step that brings
// 50 new messages into a dialog with 200 cached. CPU time is the worker thread's (the benchmark's own); the
// fake portal's thread is not counted. "requests" is the number of portal calls per round. Then a
// portal that stops answering: the time to the offline status, and from a command to its request at
// the portal while a poll hangs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "cache/messages.hpp"
#include "support/worker_harness.hpp"
#include "worker/periodic_sync.hpp"
#include "worker/worker_thread.hpp"

namespace {

using namespace qov;
using namespace qov::test;
using std::chrono::seconds;

std::vector<MessageSpec> range(std::int64_t first, std::int64_t last, std::int64_t author) {
  std::vector<MessageSpec> out;
  for (std::int64_t id = first; id <= last; ++id)
    out.emplace_back(id, author, "сообщение номер " + std::to_string(id), WorkerHarness::kStartMs + id * 1000,
                     5);
  return out;
}

// Signed in, chat5 open with `cached` messages of the window.
void open_dialog(WorkerHarness& h, const std::vector<MessageSpec>& window) {
  h.script_user();
  h.portal.script("im.recent.list", ScriptedReply::result(recent_list_json({{"chat5", "Команда", 5}})));
  h.quiet_portal();
  h.portal.set_method_reply("im.dialog.get",
                            ScriptedReply::result(dialog_info_json("chat5", 5, "chat", "Команда")));
  h.portal.set_method_reply("im.v2.Chat.Message.list", ScriptedReply::result(message_page_json(window)));
  TokenSet tokens = h.tokens();
  tokens.expires_at += 10LL * 365 * 86'400;  // the manual clock runs for hours of rounds
  h.start(tokens);
  h.dispatch(cmd::EnterDialog{"chat5", h.generation.bump()});
  h.events();
}

void BM_RoundWithNothingNew(benchmark::State& state) {
  WorkerHarness h;
  open_dialog(h, range(1, 50, 5));
  std::size_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    h.advance(seconds(30));  // every step due: chat list, folders, new messages, window, readers
    h.portal.clear_requests();
    state.ResumeTiming();
    h.sync();
    state.PauseTiming();
    requests += h.portal.request_count();
    h.events();
    state.ResumeTiming();
  }
  state.counters["requests"] =
      benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RoundWithNothingNew)->Unit(benchmark::kMillisecond);

void BM_RoundWithNothingDue(benchmark::State& state) {
  WorkerHarness h;
  open_dialog(h, range(1, 50, 5));
  for (auto _ : state) h.sync();
}
BENCHMARK(BM_RoundWithNothingDue);

void BM_FiftyNewMessagesIntoTwoHundred(benchmark::State& state) {
  WorkerHarness h;
  open_dialog(h, range(151, 200, 5));
  {
    auto older = range(1, 150, 5);
    std::vector<ChatMessage> rows;
    for (const MessageSpec& m : older) {
      ChatMessage c;
      c.id = m.id;
      c.dialog_id = "chat5";
      c.chat_id = 5;
      c.author_id = m.author_id;
      c.text = m.text;
      c.date = m.date_ms;
      rows.push_back(std::move(c));
    }
    (void)upsert_messages(h.cache(), rows);
  }
  h.portal.set_method_reply("im.v2.Chat.Message.tail",
                            ScriptedReply::result(message_page_json(range(201, 250, 5))));
  std::vector<std::int64_t> fresh;
  for (std::int64_t id = 201; id <= 250; ++id) fresh.push_back(id);
  for (auto _ : state) {
    state.PauseTiming();
    h.advance(seconds(2));
    h.state().timers.window = h.state().now_mono_ms();  // only the new-messages step
    h.state().timers.readers = h.state().now_mono_ms();
    h.state().timers.chat_list = h.state().now_mono_ms();
    state.ResumeTiming();
    h.sync();
    state.PauseTiming();
    const auto merged = events_of<ev::MessagesMerged>(h.events());
    if (merged.size() != 1 || merged[0].messages.size() != 50)
      state.SkipWithError("the step did not merge 50");
    (void)delete_messages(h.cache(), "chat5", fresh);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FiftyNewMessagesIntoTwoHundred)->Unit(benchmark::kMillisecond);

// A portal that accepts connections and answers nothing. A silent call is made once, so the time to
// the offline status is one no-data limit plus the round's own work: measured with the limit cut to 1 s
// and with the client's 20 s.
constexpr std::chrono::milliseconds kBenchNoDataLimit{1000};

void start_silent(WorkerHarness& h, std::optional<std::chrono::milliseconds> no_data_limit) {
  h.script_user();
  h.portal.script("im.recent.list",
                  ScriptedReply::result(recent_list_json({{"chat5", "Команда", 5}, {"chat9", "Отдел", 9}})));
  h.quiet_portal();
  h.portal.set_method_reply("im.dialog.get",
                            ScriptedReply::result(dialog_info_json("chat5", 5, "chat", "Команда")));
  h.portal.set_method_reply("im.v2.Chat.Message.list",
                            ScriptedReply::result(message_page_json(range(1, 50, 5))));
  TokenSet tokens = h.tokens();
  tokens.expires_at += 10LL * 365 * 86'400;
  WorkerConfig c = h.config(tokens);
  c.seams.http.io_timeout = no_data_limit;
  h.start_with(std::move(c));
  h.dispatch(cmd::EnterDialog{"chat5", h.generation.bump()});
  h.events();
  for (const char* m : {"im.recent.get", "im.v2.Folder.list", "im.v2.Chat.Message.tail",
                        "im.v2.Chat.Message.list", "im.dialog.get"})
    h.portal.set_method_reply(m, ScriptedReply::silence());
}

// Every step due again and the portal taken as reachable, so the next round meets the silence anew.
void rearm_silent_round(WorkerHarness& h) {
  h.advance(seconds(40));
  h.state().timers = SyncTimers{};
  h.state().unreachable = false;
}

// From a round with every step due against the silent portal to the offline status.
void silent_portal_to_offline(benchmark::State& state, std::optional<std::chrono::milliseconds> limit) {
  WorkerHarness h;
  start_silent(h, limit);
  for (auto _ : state) {
    state.PauseTiming();
    rearm_silent_round(h);
    state.ResumeTiming();
    h.sync();
    state.PauseTiming();
    if (!h.state().unreachable) state.SkipWithError("the round did not go offline");
    h.events();
    state.ResumeTiming();
  }
}
void BM_SilentPortalToOfflineStatus(benchmark::State& state) {
  silent_portal_to_offline(state, kBenchNoDataLimit);
}
BENCHMARK(BM_SilentPortalToOfflineStatus)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_SilentPortalToOfflineStatusClientLimit(benchmark::State& state) {
  silent_portal_to_offline(state, std::nullopt);
}
BENCHMARK(BM_SilentPortalToOfflineStatusClientLimit)->Unit(benchmark::kMillisecond)->Iterations(1);

// The real worker thread with chat5 open while its new-messages poll hangs on a silent portal: the
// time from a command sent (a click) to its first request at the portal. The poll is under way for
// 200 ms when the command comes; each command's own round makes the poll hang again.
void BM_CommandLatencyWhileAPollHangs(benchmark::State& state) {
  WorkerHarness h;
  h.script_user();
  h.quiet_portal();
  h.portal.set_method_reply(
      "im.recent.list",
      ScriptedReply::result(recent_list_json({{"chat5", "Команда", 5}, {"chat9", "Отдел", 9}})));
  h.portal.set_method_reply("im.dialog.get",
                            ScriptedReply::result(dialog_info_json("chat5", 5, "chat", "Команда")));
  h.portal.set_method_reply("im.v2.Chat.Message.list",
                            ScriptedReply::result(message_page_json(range(1, 50, 5))));
  TokenSet tokens = h.tokens();
  tokens.expires_at += 10LL * 365 * 86'400;
  WorkerHandle worker = spawn_worker(h.config(tokens, "chat5"));
  using steady = std::chrono::steady_clock;
  auto wait_for = [&](auto done) {
    const auto deadline = steady::now() + seconds(10);
    while (!done() && steady::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  if (!wait_for([&] { return !h.portal.requests_for("im.counters.get").empty(); }))
    state.SkipWithError("the worker did not start");
  h.portal.set_method_reply("im.v2.Chat.Message.tail", ScriptedReply::silence());
  auto since = steady::now();
  for (auto _ : state) {
    h.advance(seconds(3));
    auto polled = [&] {
      for (const RecordedRequest& r : h.portal.requests_for("im.v2.Chat.Message.tail"))
        if (r.at >= since) return true;
      return false;
    };
    if (!wait_for(polled)) {
      state.SkipWithError("no poll");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto clicked = steady::now();
    (void)worker.commands.send(cmd::LoadChatInfo{"chat5"});
    std::optional<steady::time_point> reached;
    wait_for([&] {
      for (const RecordedRequest& r : h.portal.requests())
        if (r.at >= clicked && r.rest_method != "im.v2.Chat.Message.tail") reached = r.at;
      return reached.has_value();
    });
    if (!reached) {
      state.SkipWithError("the command did not reach the portal");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(*reached - clicked).count());
    since = clicked;
  }
  (void)worker.commands.send(cmd::Shutdown{});
  worker.thread.join();
}
BENCHMARK(BM_CommandLatencyWhileAPollHangs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
