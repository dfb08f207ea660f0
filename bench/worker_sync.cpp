// The worker's synchronisation against the fake portal (HTTPS on loopback): one whole round with a
// dialog open and nothing new (every step due), a round with nothing due, and a new-messages step that brings
// 50 new messages into a dialog with 200 cached. CPU time is the worker thread's (the benchmark's own); the
// fake portal's thread is not counted. "requests" is the number of portal calls per round. Then a
// portal that stops answering: the time to the offline status (from a round that meets the silence,
// and from the moment the portal falls silent while the client runs), and from a command to its
// request at the portal while a poll hangs. "median_ms" and "max_ms" are of the single runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>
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

// A portal that accepts connections and answers nothing, met by a round with every step due. A silent
// call is made once and ends the round, so the time to the offline status is one no-data limit plus
// the round's own work: measured with the limit cut to 1 s and with the client's 20 s.
constexpr std::chrono::milliseconds kBenchNoDataLimit{1000};

// Every call the worker makes, the scripted ones included, gets no answer at all.
void fall_silent(WorkerHarness& h) {
  for (const char* m : {"im.recent.list", "im.recent.get", "im.v2.Chat.Message.tail",
                        "im.dialog.messages.get", "im.dialog.read", "im.v2.Folder.list", "im.counters.get",
                        "im.dialog.get", "im.v2.Chat.Message.list", "im.user.get"})
    h.portal.set_method_reply(m, ScriptedReply::silence());
  h.portal.set_default_reply(ScriptedReply::silence());
}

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
  fall_silent(h);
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

using steady = std::chrono::steady_clock;

// Waits (real time, up to 10 s) for `done`; its last answer.
template <typename F>
bool wait_for(F done) {
  const auto deadline = steady::now() + seconds(10);
  while (!done() && steady::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// The median and the longest of the runs' times, as counters (in ms): the mean alone hides a slow one.
void report_spread(benchmark::State& state, std::vector<double> seconds_each) {
  if (seconds_each.empty()) return;
  std::sort(seconds_each.begin(), seconds_each.end());
  state.counters["median_ms"] = seconds_each[seconds_each.size() / 2] * 1000;
  state.counters["max_ms"] = seconds_each.back() * 1000;
}

// The real worker thread, signed in with chat5 open, once its first round is through; the session's
// stamp for the commands.
struct RunningWorker {
  explicit RunningWorker(WorkerHarness& h, WorkerConfig config) : h(h) {
    worker = spawn_worker(std::move(config));
    started = wait_for([&] { return !h.portal.requests_for("im.counters.get").empty(); });
    for (const WorkerEvent& e : h.sink->drain())
      if (const auto* ready = std::get_if<ev::SessionReady>(&e)) session_uuid = ready->session_uuid;
    started = started && !session_uuid.empty();
  }
  ~RunningWorker() {
    (void)worker.commands.send(cmd::Shutdown{});
    worker.thread.join();
  }
  WorkerHarness& h;
  WorkerHandle worker;
  bool started = false;
  std::string session_uuid;
};

void script_two_chats(WorkerHarness& h) {
  h.script_user();
  h.quiet_portal();
  h.portal.set_method_reply(
      "im.recent.list",
      ScriptedReply::result(recent_list_json({{"chat5", "Команда", 5}, {"chat9", "Отдел", 9}})));
  h.portal.set_method_reply("im.dialog.get",
                            ScriptedReply::result(dialog_info_json("chat5", 5, "chat", "Команда")));
  h.portal.set_method_reply("im.v2.Chat.Message.list",
                            ScriptedReply::result(message_page_json(range(1, 50, 5))));
  h.portal.set_method_reply("im.v2.Chat.Message.send", ScriptedReply::result(R"({"id":9001})"));
}

// The user's commands the goal names: a send, a dialog switch and "Участники" (the chat information).
enum class Click { Send, Switch, Members };

// The real worker thread with a dialog open while its new-messages poll hangs on a silent portal: the
// time from a command sent (a click) to its first request at the portal. The poll is under way for
// 200 ms when the command comes; each command's own round makes the poll hang again. Goal: under 1 s.
void BM_CommandLatencyWhileAPollHangs(benchmark::State& state, Click click) {
  WorkerHarness h;
  script_two_chats(h);
  // Each chat's own information and messages, so that a switch polls the dialog it opened.
  h.portal.route("*", "/rest/im.dialog.get.json", [](const RecordedRequest& r) {
    const bool nine = r.form_value("DIALOG_ID") == "chat9";
    return nine ? ScriptedReply::result(dialog_info_json("chat9", 9, "chat", "Отдел"))
                : ScriptedReply::result(dialog_info_json("chat5", 5, "chat", "Команда"));
  });
  h.portal.route("*", "/rest/im.v2.Chat.Message.list.json", [](const RecordedRequest& r) {
    const std::int64_t chat = r.form_value("chatId") == "9" ? 9 : 5;
    std::vector<MessageSpec> page;
    for (std::int64_t id = 1; id <= 50; ++id)
      page.emplace_back(chat * 1000 + id, 5, "сообщение", WorkerHarness::kStartMs + id * 1000, chat);
    return ScriptedReply::result(message_page_json(page));
  });
  TokenSet tokens = h.tokens();
  tokens.expires_at += 10LL * 365 * 86'400;
  RunningWorker running(h, h.config(tokens, "chat5"));
  if (!running.started) {
    state.SkipWithError("the worker did not start");
    return;
  }
  constexpr std::string_view kTail = "im.v2.Chat.Message.tail";
  h.portal.set_method_reply(std::string(kTail), ScriptedReply::silence());
  auto since = steady::now();
  std::vector<double> each;
  int n = 0;
  std::string open = "chat5";
  for (auto _ : state) {
    auto polled = [&] {
      for (const RecordedRequest& r : h.portal.requests_for(kTail))
        if (r.at >= since) return true;
      return false;
    };
    // New messages due; the clock moves on until the poll starts (the last command may still be
    // running, and it arms the dialog's timers at its end).
    const auto give_up = steady::now() + seconds(10);
    while (!polled() && steady::now() < give_up) {
      h.advance(seconds(3));
      for (int i = 0; i < 100 && !polled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    if (!polled()) {
      state.SkipWithError("no poll");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    WorkerCommand command = cmd::LoadChatInfo{open};
    if (click == Click::Send) {
      command = cmd::SendMessage{
          std::nullopt,           open, "текст", "bench-" + std::to_string(++n), running.session_uuid,
          WorkerHarness::kUserId, -1};
    } else if (click == Click::Switch) {
      open = open == "chat5" ? "chat9" : "chat5";
      command = cmd::EnterDialog{open, h.generation.bump()};
    }
    const auto clicked = steady::now();
    (void)running.worker.commands.send(std::move(command));
    std::optional<steady::time_point> reached;
    wait_for([&] {
      for (const RecordedRequest& r : h.portal.requests())
        if (r.at >= clicked && r.rest_method != kTail) reached = r.at;
      return reached.has_value();
    });
    if (!reached) {
      state.SkipWithError("the command did not reach the portal");
      break;
    }
    const double took = std::chrono::duration<double>(*reached - clicked).count();
    state.SetIterationTime(took);
    each.push_back(took);
    since = clicked;
  }
  report_spread(state, std::move(each));
}
BENCHMARK_CAPTURE(BM_CommandLatencyWhileAPollHangs, send, Click::Send)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_CommandLatencyWhileAPollHangs, dialog_switch, Click::Switch)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_CommandLatencyWhileAPollHangs, members, Click::Members)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The client as it runs: the real worker thread on the system clock with the client's 20 s no-data
// limit. The portal answers, then falls silent at a random moment of the polling cycle; the time
// from then to the offline status. It answers again before the next run, and the client is back
// online by its offline retry. With a dialog open (polled every 2 s) and with none (the chat list
// every 10 s). Goal: under 25 s.
void BM_PortalFallsSilentToOfflineStatus(benchmark::State& state) {
  const bool dialog_open = state.range(0) == 1;
  WorkerHarness h;
  script_two_chats(h);
  TokenSet tokens = h.tokens();
  tokens.expires_at = system_clock().now_unix_secs() + 10LL * 365 * 86'400;
  tokens.obtained_at = system_clock().now_unix_ms();
  WorkerConfig config = h.config(tokens, dialog_open ? std::optional<std::string>("chat5") : std::nullopt);
  config.seams.clock = &system_clock();
  config.seams.portal.clock = &system_clock();
  RunningWorker running(h, std::move(config));
  if (!running.started) {
    state.SkipWithError("the worker did not start");
    return;
  }
  std::mt19937 random(20'000);
  std::uniform_int_distribution<int> phase_ms(0, 10'000);
  bool online = true;
  std::vector<double> each;
  for (auto _ : state) {
    state.PauseTiming();
    script_two_chats(h);
    h.portal.set_method_reply("im.user.get",
                              ScriptedReply::result(user_json(WorkerHarness::kUserId, "Анна")));
    h.portal.set_default_reply(
        ScriptedReply::error("ERROR_METHOD_NOT_FOUND", "Method not found (nothing scripted)", 404));
    // Back online (the offline retry round comes within 10 s), then a random moment of the cycle.
    const auto deadline = steady::now() + seconds(30);
    while (!online && steady::now() < deadline) {
      for (const WorkerEvent& e : h.sink->drain())
        if (const auto* s = std::get_if<ev::ConnectionStatus>(&e)) online = s->online;
      if (!online) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(phase_ms(random)));
    h.sink->drain();
    state.ResumeTiming();
    const auto fell_silent = steady::now();
    fall_silent(h);
    std::optional<steady::time_point> offline;
    const auto limit = steady::now() + seconds(60);
    while (!offline && steady::now() < limit) {
      for (const WorkerEvent& e : h.sink->drain())
        if (const auto* s = std::get_if<ev::ConnectionStatus>(&e); s && !s->online) offline = steady::now();
      if (!offline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!offline) {
      state.SkipWithError("no offline status within 60 s");
      break;
    }
    online = false;
    const double took = std::chrono::duration<double>(*offline - fell_silent).count();
    state.SetIterationTime(took);
    each.push_back(took);
  }
  report_spread(state, std::move(each));
}
BENCHMARK(BM_PortalFallsSilentToOfflineStatus)
    ->ArgName("dialog_open")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
