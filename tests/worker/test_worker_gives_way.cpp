// The real worker thread against a portal that stops answering: a background call in flight gives
// way to the user's command at once, and a silent portal is shown offline after one no-data limit.
#include <gtest/gtest.h>

#include <future>

#include "support/worker_harness.hpp"
#include "worker/worker_thread.hpp"

namespace qov::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using steady = std::chrono::steady_clock;

bool joins_within(std::thread& thread, seconds limit) {
  auto done = std::async(std::launch::async, [&] { thread.join(); });
  return done.wait_for(limit) == std::future_status::ready;
}

// The first request that reached the portal at or after `since` and is not of `hung`, waiting for it
// up to `limit` of real time.
std::optional<RecordedRequest> first_request_after(const FakePortal& portal, steady::time_point since,
                                                   std::string_view hung, milliseconds limit) {
  const auto deadline = steady::now() + limit;
  for (;;) {
    for (const RecordedRequest& r : portal.requests())
      if (r.at >= since && r.rest_method != hung) return r;
    if (steady::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(2));
  }
}

// Waits (real time) for a request of `method` reaching the portal at or after `since`.
bool request_arrives(const FakePortal& portal, std::string_view method, steady::time_point since,
                     milliseconds limit) {
  const auto deadline = steady::now() + limit;
  while (steady::now() < deadline) {
    for (const RecordedRequest& r : portal.requests_for(method))
      if (r.at >= since) return true;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return false;
}

// Signed in on the real thread with chat5 open; the worker's timers run on the harness's manual
// clock, so the test decides when a poll is due.
struct RealWorker : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.portal.ok());
    h.script_user();
    h.quiet_portal();
    h.portal.set_method_reply(
        "im.recent.list",
        ScriptedReply::result(recent_list_json({{"chat5", "Команда", 5}, {"chat9", "Отдел", 9}})));
    h.portal.set_method_reply("im.dialog.get",
                              ScriptedReply::result(dialog_info_json("chat5", 5, "chat", "Команда")));
    h.portal.set_method_reply(
        "im.v2.Chat.Message.list",
        ScriptedReply::result(message_page_json({{100, 5, "привет", WorkerHarness::kStartMs, 5}})));
    h.portal.set_method_reply("im.v2.Chat.Message.send", ScriptedReply::result(R"({"id":101})"));
  }
  void TearDown() override {
    if (!worker.thread.joinable()) return;
    (void)worker.commands.send(cmd::Shutdown{});
    EXPECT_TRUE(joins_within(worker.thread, seconds(5))) << "the worker left a hung call for Shutdown";
    if (worker.thread.joinable()) worker.thread.join();
  }
  // The first offline status the worker posts within 10 s; every event seen meanwhile goes to `seen`.
  std::optional<ev::ConnectionStatus> first_offline_status(std::vector<WorkerEvent>* seen = nullptr) {
    const auto deadline = steady::now() + seconds(10);
    while (steady::now() < deadline) {
      std::optional<ev::ConnectionStatus> offline;
      for (auto& e : h.sink->drain()) {
        if (const auto* s = std::get_if<ev::ConnectionStatus>(&e); s && !s->online && !offline) offline = *s;
        if (seen != nullptr) seen->push_back(std::move(e));
      }
      if (offline) return offline;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return std::nullopt;
  }
  void spawn(WorkerConfig config) {
    worker = spawn_worker(std::move(config));
    ASSERT_TRUE(h.portal.wait_for_requests(1, seconds(10)));
    // The start's dialog entry, then the loop's first round (chat list and folders).
    const auto deadline = steady::now() + seconds(10);
    while (h.portal.requests_for("im.counters.get").empty() && steady::now() < deadline)
      std::this_thread::sleep_for(milliseconds(5));
    for (auto& e : h.sink->drain()) seen.push_back(std::move(e));
    const auto* ready = find_event<ev::SessionReady>(seen);
    ASSERT_TRUE(ready);
    session_uuid = ready->session_uuid;
  }
  cmd::SendMessage send(std::string dialog_id, std::string uuid) {
    return cmd::SendMessage{std::nullopt, std::move(dialog_id),   "текст", std::move(uuid),
                            session_uuid, WorkerHarness::kUserId, -1};
  }
  WorkerHarness h;
  WorkerHandle worker;
  std::vector<WorkerEvent> seen;
  std::string session_uuid;
};

TEST_F(RealWorker, CommandsReachThePortalWithinASecondWhileAPollHangs) {
  spawn(h.config(h.tokens(), "chat5"));
  constexpr std::string_view kTail = "im.v2.Chat.Message.tail";
  h.portal.set_method_reply(std::string(kTail), ScriptedReply::silence());

  // Each command arrives while the open dialog's new-messages poll hangs.
  struct Case {
    std::string name;
    std::function<WorkerCommand()> command;
  };
  const std::vector<Case> cases = {
      {"SendMessage", [&] { return WorkerCommand(send("chat5", "uuid-1")); }},
      {"LoadChatInfo", [&] { return WorkerCommand(cmd::LoadChatInfo{"chat5"}); }},
      {"EnterDialog",
       [&] {
         return WorkerCommand(cmd::EnterDialog{"chat9", h.generation.bump()});
       }},
  };
  auto poll_from = steady::now();
  for (const Case& c : cases) {
    h.advance(seconds(3));  // new messages due (a send's own round has polled already)
    ASSERT_TRUE(request_arrives(h.portal, kTail, poll_from, seconds(5))) << c.name;
    std::this_thread::sleep_for(milliseconds(200));  // the poll is well under way
    const auto clicked = steady::now();
    ASSERT_TRUE(worker.commands.send(c.command()));
    auto reached = first_request_after(h.portal, clicked, kTail, milliseconds(1000));
    ASSERT_TRUE(reached) << c.name << " did not reach the portal within 1 s";
    EXPECT_LT(reached->at - clicked, milliseconds(1000)) << c.name;
    poll_from = clicked;
  }
  for (auto& e : h.sink->drain()) seen.push_back(std::move(e));
  auto sent = events_of<ev::SendResult>(seen);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message_id, 101);
  EXPECT_TRUE(find_event<ev::DialogSwitched>(seen));
  for (const auto& s : events_of<ev::ConnectionStatus>(seen))
    EXPECT_TRUE(s.online) << "a call that gave way is no outage: " << s.text;
}

TEST_F(RealWorker, SilentPortalIsShownOfflineWithinOneNoDataLimit) {
  constexpr milliseconds kLimit{1000};
  WorkerConfig config = h.config(h.tokens());
  config.seams.http.io_timeout = kLimit;
  spawn(std::move(config));
  for (const char* m : {"im.recent.get", "im.recent.list", "im.v2.Folder.list", "im.counters.get",
                        "im.v2.Chat.Message.tail", "im.dialog.get", "im.user.get"})
    h.portal.set_method_reply(m, ScriptedReply::silence());
  h.portal.set_default_reply(ScriptedReply::silence());
  h.sink->drain();

  const auto fell_silent = steady::now();
  h.advance(seconds(10));  // the chat list is due
  ASSERT_TRUE(request_arrives(h.portal, "im.recent.get", fell_silent, seconds(5)));
  const std::optional<ev::ConnectionStatus> offline = first_offline_status();
  const auto took = steady::now() - fell_silent;
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->text, "список чатов: Нет связи с порталом, показаны сохранённые данные");
  EXPECT_LT(took, kLimit + seconds(1))
      << "offline after " << std::chrono::duration_cast<milliseconds>(took).count() << " ms";
  EXPECT_EQ(h.portal.requests_for("im.recent.get").size(), 1u) << "a silent call is not tried again";
}

TEST_F(RealWorker, SilentTokenEndpointIsShownOfflineWithinOneNoDataLimitAndTheSessionStays) {
  constexpr milliseconds kLimit{1000};
  TokenSet tokens = h.tokens();
  tokens.expires_at = h.clock.now_unix_secs() + 75;  // the refresh is due 15 s after the start
  h.store_tokens(tokens);
  WorkerConfig config = h.config(tokens);
  config.seams.http.io_timeout = kLimit;
  spawn(std::move(config));
  h.portal.set_token_reply("refresh_token", ScriptedReply::silence());
  h.sink->drain();

  const auto fell_silent = steady::now();
  h.advance(seconds(30));  // the chat list is due, its token about to run out
  std::vector<WorkerEvent> after;
  const std::optional<ev::ConnectionStatus> offline = first_offline_status(&after);
  const auto took = steady::now() - fell_silent;
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->text, "список чатов: Нет связи с порталом, показаны сохранённые данные");
  EXPECT_LT(took, kLimit + seconds(1))
      << "offline after " << std::chrono::duration_cast<milliseconds>(took).count() << " ms";
  EXPECT_EQ(h.portal.token_request_count("refresh_token"), 1u) << "a silent refresh is not tried again";
  (void)worker.commands.send(cmd::Shutdown{});
  EXPECT_TRUE(joins_within(worker.thread, seconds(5)));
  for (auto& e : h.sink->drain()) after.push_back(std::move(e));
  EXPECT_FALSE(find_event<ev::SignedOut>(after)) << "silence signs nobody out";
  EXPECT_TRUE(h.tokens_stored());
}

}  // namespace
}  // namespace qov::test
