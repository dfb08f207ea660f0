// A portal that is silent, slow or rate-limiting: a round ends at its first network failure, a silent
// call is made once, commands go before background calls and try the portal also while offline, rate
// limits stretch the polling without retries, a failing folder list does not flood the portal.
#include <gtest/gtest.h>

#include "api/portal_client.hpp"
#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "support/worker_harness.hpp"
#include "worker/error_text.hpp"
#include "worker/periodic_sync.hpp"

namespace qov::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::int64_t kOwn = WorkerHarness::kUserId;

// Every method a round or the commands below call.
const std::vector<std::string> kMethods = {
    "im.recent.get",           "im.recent.list",          "im.v2.Folder.list", "im.counters.get",
    "im.v2.Chat.Message.tail", "im.v2.Chat.Message.list", "im.dialog.get",     "im.dialog.messages.get",
    "im.dialog.read",          "im.v2.Chat.Message.send"};

// Signed in, chat5 open; the no-data limit is 300 ms so that a silent portal costs a second per call.
struct SlowPortal : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.portal.ok());
    h.script_user();
    answer_again();
    h.portal.script(
        "im.recent.list",
        ScriptedReply::result(recent_list_json({{"chat5", "Команда", 5}, {"chat9", "Отдел", 9}})));
    TokenSet tokens = h.tokens();
    tokens.expires_at = h.clock.now_unix_secs() + token_life.count();
    h.store_tokens(tokens);
    WorkerConfig c = h.config(tokens);
    c.seams.http.io_timeout = no_data_limit;
    h.start_with(std::move(c));
    generation = h.generation.bump();
    h.dispatch(cmd::EnterDialog{"chat5", generation});
    stamp = h.stamp();
    h.events();
    h.portal.clear_requests();
  }
  void answer_again() {
    h.quiet_portal();
    h.portal.set_method_reply("im.dialog.get",
                              ScriptedReply::result(dialog_info_json("chat5", 5, "chat", "Команда")));
    h.portal.set_method_reply(
        "im.v2.Chat.Message.list",
        ScriptedReply::result(message_page_json({{100, 5, "привет", WorkerHarness::kStartMs, 5}})));
  }
  // The portal accepts every connection and answers nothing.
  void fall_silent() {
    for (const std::string& m : kMethods) h.portal.set_method_reply(m, ScriptedReply::silence());
  }
  cmd::SendMessage send(std::string dialog_id, std::string uuid) {
    return cmd::SendMessage{std::nullopt, std::move(dialog_id), "текст", std::move(uuid),
                            stamp.uuid,   stamp.user_id,        -1};
  }
  WorkerHarness h;
  std::uint64_t generation = 0;
  SessionStamp stamp;
  std::optional<milliseconds> no_data_limit = milliseconds(300);
  seconds token_life{3600};
};

// The client's own 20 s limit: a portal answering after 4 s is slow, not gone.
struct FourSecondPortal : SlowPortal {
  FourSecondPortal() { no_data_limit.reset(); }
};

TEST_F(SlowPortal, SilentPortalEndsTheRoundAfterOneRequestAndQueuedCommandsStillTryThePortal) {
  fall_silent();
  h.advance(seconds(30));  // every step is due
  h.sync();
  auto requests = h.portal.requests();
  ASSERT_EQ(requests.size(), 1u) << "a call the portal does not answer is not tried again";
  EXPECT_EQ(requests[0].rest_method, "im.recent.get");
  auto status = events_of<ev::ConnectionStatus>(h.events());
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status.front(),
            (ev::ConnectionStatus{"список чатов: Нет связи с порталом, показаны сохранённые данные", false}));
  EXPECT_TRUE(h.state().unreachable);

  const std::uint64_t g9 = h.generation.bump();
  h.queue(cmd::EnterDialog{"chat9", g9});
  h.queue(send("chat9", "uuid-9"));
  h.queue(cmd::Logout{});
  h.serve_queue();
  auto events = h.events();
  EXPECT_EQ(events_of<ev::DialogSwitched>(events), (std::vector<ev::DialogSwitched>{{"chat9", g9}}));
  auto sent = events_of<ev::SendResult>(events);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].error, std::string(kNetworkStatus));
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.send").size(), 1u) << "the send went out, once";
  EXPECT_EQ(events_of<ev::SignedOut>(events).size(), 1u);
  EXPECT_FALSE(h.state().session);
}

TEST_F(SlowPortal, CommandAfterAnOutageReachesThePortalAtOnceAndBringsTheClientOnline) {
  h.portal.set_method_reply("im.recent.get", ScriptedReply::dropped());
  h.advance(seconds(10));
  h.sync();
  ASSERT_TRUE(h.state().unreachable);
  EXPECT_EQ(h.portal.requests_for("im.recent.get").size(), 3u) << "a quick failure keeps its retries";
  h.events();

  // Background rounds wait for the retry interval.
  h.portal.clear_requests();
  h.advance(seconds(5));
  h.sync();
  EXPECT_EQ(h.portal.request_count(), 0u);

  // The user's send does not: it goes out at once, and its answer brings the client back with a round.
  h.portal.set_method_reply("im.recent.get", ScriptedReply::result(recent_get_json({})));
  h.portal.set_method_reply("im.v2.Chat.Message.send", ScriptedReply::result(R"({"id":101})"));
  h.dispatch(send("chat5", "uuid-7"));
  auto events = h.events();
  auto sent = events_of<ev::SendResult>(events);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message_id, 101);
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.send").size(), 1u);
  EXPECT_FALSE(h.state().unreachable);
  auto status = events_of<ev::ConnectionStatus>(events);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.front(), (ev::ConnectionStatus{"", true}));
  EXPECT_EQ(h.portal.requests_for("im.recent.get").size(), 1u) << "a round ran at once";
}

TEST_F(FourSecondPortal, SlowPortalIsNoOutageAndAQueuedCommandGoesBeforeTheRound) {
  for (const std::string& m : kMethods)
    h.portal.set_method_reply(m, ScriptedReply::result("{}").with_delay(seconds(4)));
  h.portal.set_method_reply("im.recent.get",
                            ScriptedReply::result(recent_get_json({})).with_delay(seconds(4)));
  h.portal.set_method_reply(
      "im.v2.Chat.Message.list",
      ScriptedReply::result(message_page_json({{900, 5, "там", WorkerHarness::kStartMs, 9}}))
          .with_delay(seconds(4)));
  h.advance(seconds(10));  // the chat list and chat5's new messages are due
  const std::uint64_t g9 = h.generation.bump();
  h.queue(cmd::EnterDialog{"chat9", g9});
  h.sync();
  EXPECT_EQ(h.portal.request_count(), 0u) << "no background call starts while a command waits";
  EXPECT_EQ(h.queued(), 1u);

  h.serve_queue();
  auto events = h.events();
  EXPECT_EQ(events_of<ev::DialogSwitched>(events), (std::vector<ev::DialogSwitched>{{"chat9", g9}}));
  EXPECT_EQ(h.state().open_dialog, "chat9");
  EXPECT_EQ(h.portal.requests_for("im.recent.get").size(), 1u) << "the round after the command";
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.Message.tail").empty())
      << "the dialog left before the round is not polled";
  EXPECT_FALSE(h.state().unreachable);
  for (const auto& status : events_of<ev::ConnectionStatus>(events))
    EXPECT_TRUE(status.online) << status.text;
}

// A portal falling silent between two calls of a round: the silent call ends the round, whichever
// step made it, and nothing of the open dialog is made up meanwhile.
TEST_F(SlowPortal, SilentFolderListEndsTheRoundOffline) {
  h.portal.set_method_reply("im.recent.get", ScriptedReply::result(recent_get_json({})));
  h.portal.set_method_reply("im.v2.Folder.list", ScriptedReply::silence());
  h.portal.set_method_reply("im.v2.Chat.Message.tail", ScriptedReply::silence());
  h.advance(seconds(30));
  h.sync();
  std::vector<std::string> methods;
  for (const RecordedRequest& r : h.portal.requests()) methods.push_back(r.rest_method);
  EXPECT_EQ(methods, (std::vector<std::string>{"im.recent.get", "im.v2.Folder.list"}));
  auto status = events_of<ev::ConnectionStatus>(h.events());
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status.front(),
            (ev::ConnectionStatus{"папки: Нет связи с порталом, показаны сохранённые данные", false}));
  EXPECT_TRUE(h.state().unreachable);
}

TEST_F(SlowPortal, SilentDialogInformationEndsTheRoundWithoutAMadeUpChat) {
  ASSERT_TRUE(delete_cached_chat(h.cache(), "chat5"));
  fall_silent();
  h.advance(seconds(3));  // only the open dialog's new messages are due
  h.sync();
  std::vector<std::string> methods;
  for (const RecordedRequest& r : h.portal.requests()) methods.push_back(r.rest_method);
  EXPECT_EQ(methods, (std::vector<std::string>{"im.dialog.get"}));
  EXPECT_TRUE(h.state().unreachable);
  auto status = events_of<ev::ConnectionStatus>(h.events());
  ASSERT_EQ(status.size(), 1u);
  EXPECT_FALSE(status.front().online);
  auto row = load_chat(h.cache(), "chat5");
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, std::nullopt) << "no stand-in row for a chat the portal did not describe";
}

// The session's access token runs out 75 s after the start: past the first 15 s every call refreshes
// it first.
struct ExpiringSession : SlowPortal {
  ExpiringSession() { token_life = seconds(75); }
};

TEST_F(ExpiringSession, SilentTokenEndpointEndsTheRoundAfterOneRefreshAndKeepsTheSession) {
  // The endpoint accepts and says nothing, or closes at once: only the quick failure is tried again.
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::size_t refreshes;
  };
  const Case cases[] = {{"silent", ScriptedReply::silence(), 1}, {"dropped", ScriptedReply::dropped(), 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.portal.set_token_reply("refresh_token", c.reply);
    h.portal.clear_requests();
    h.advance(seconds(30));  // every step is due, and the token is about to run out
    h.sync();
    EXPECT_EQ(h.portal.token_request_count("refresh_token"), c.refreshes);
    EXPECT_EQ(h.portal.request_count(), c.refreshes) << "no portal call without a fresh token";
    auto events = h.events();
    auto status = events_of<ev::ConnectionStatus>(events);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status.front(), (ev::ConnectionStatus{
                                  "список чатов: Нет связи с порталом, показаны сохранённые данные", false}));
    EXPECT_TRUE(h.state().unreachable);
    EXPECT_TRUE(events_of<ev::SignedOut>(events).empty()) << "an unreachable endpoint signs nobody out";
    EXPECT_TRUE(h.state().session);
    EXPECT_TRUE(h.tokens_stored());
    h.advance(seconds(30));  // past the offline retry interval: the next attempt comes on its own
  }
}

// ---- rate limits ----

struct RateLimit {
  int status;
  std::string code;
};

struct RateLimited : ::testing::TestWithParam<RateLimit> {
  void SetUp() override {
    ASSERT_TRUE(h.portal.ok());
    h.script_team_chat();
    h.portal.set_method_reply(
        "im.v2.Chat.Message.list",
        ScriptedReply::result(message_page_json({{100, 5, "привет", WorkerHarness::kStartMs, 5}})));
    h.start(h.tokens());
    h.dispatch(cmd::EnterDialog{"chat5", h.generation.bump()});
    h.events();
    h.portal.clear_requests();
  }
  WorkerHarness h;
};

TEST_P(RateLimited, PollingSlowsDownWithoutAnErrorLineLosesNoMessageAndRecovers) {
  const ScriptedReply limited = ScriptedReply::error(GetParam().code, "too many requests", GetParam().status);
  for (const char* m : {"im.recent.get", "im.v2.Chat.Message.tail", "im.v2.Chat.Message.list",
                        "im.dialog.get", "im.v2.Folder.list"})
    h.portal.set_method_reply(m, limited);
  std::vector<WorkerEvent> during;
  const std::int64_t slept_before = h.clock.slept_ms();
  const std::int64_t until = h.state().now_mono_ms() + 60'000;
  while (h.state().now_mono_ms() < until) {
    h.advance(milliseconds(500));
    h.sync();
    for (auto& e : h.events()) during.push_back(std::move(e));
  }
  EXPECT_TRUE(events_of<ev::ConnectionStatus>(during).empty()) << "a slowed round shows no error line";
  EXPECT_GT(h.state().slowdown, 0u);
  EXPECT_EQ(h.clock.slept_ms(), slept_before) << "a rate limit never makes the worker sleep";
  // One request per call; at the normal intervals a minute with a dialog open brings about 45 calls
  // (30 of them for new messages).
  const std::size_t calls = h.portal.request_count();
  EXPECT_GE(calls, 1u);
  EXPECT_LT(calls, 15u);
  EXPECT_FALSE(h.state().unreachable);

  h.quiet_portal();
  h.portal.set_method_reply("im.dialog.get",
                            ScriptedReply::result(dialog_info_json("chat5", 5, "chat", "Команда")));
  h.portal.set_method_reply(
      "im.v2.Chat.Message.list",
      ScriptedReply::result(message_page_json({{103, 5, "три", WorkerHarness::kStartMs, 5}})));
  h.portal.set_method_reply(
      "im.v2.Chat.Message.tail",
      ScriptedReply::result(message_page_json({{101, 5, "раз", WorkerHarness::kStartMs, 5},
                                               {102, 5, "два", WorkerHarness::kStartMs, 5},
                                               {103, 5, "три", WorkerHarness::kStartMs, 5}})));
  for (int i = 0; i < 200 && h.state().slowdown > 0; ++i) {
    h.advance(milliseconds(500));
    h.sync();
  }
  EXPECT_EQ(h.state().slowdown, 0u) << "a clean round brings the normal intervals back";
  auto cached = load_messages(h.cache(), "chat5", 10);
  ASSERT_TRUE(cached);
  std::vector<std::int64_t> ids;
  for (const ChatMessage& m : *cached) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{100, 101, 102, 103}));

  h.advance(seconds(20));
  h.sync();
  h.portal.clear_requests();
  h.advance(seconds(10));
  h.sync();
  EXPECT_EQ(h.portal.requests_for("im.recent.get").size(), 1u) << "the chat list is polled every 10 s again";
}

INSTANTIATE_TEST_SUITE_P(Limits, RateLimited,
                         ::testing::Values(RateLimit{503, "QUERY_LIMIT_EXCEEDED"},
                                           RateLimit{429, "OPERATION_TIME_LIMIT"}),
                         [](const auto& info) { return info.param.code; });

// ---- folders and uploads ----

TEST(FolderRefresh, PortalWithoutFolderListIsAskedOnItsIntervalNotEveryRound) {
  WorkerHarness h;
  ASSERT_TRUE(h.portal.ok());
  h.script_user();
  h.quiet_portal();
  h.portal.set_method_reply("im.v2.Folder.list",
                            ScriptedReply::error("ERROR_METHOD_NOT_FOUND", "Method not found!", 404));
  h.start(h.tokens());
  h.events();
  h.portal.clear_requests();
  std::size_t folder_errors = 0;
  for (int i = 0; i < 120; ++i) {  // an idle minute of 500 ms rounds
    h.advance(milliseconds(500));
    h.sync();
    for (const auto& e : events_of<ev::FoldersLoaded>(h.events())) folder_errors += e.error ? 1 : 0;
  }
  EXPECT_EQ(h.portal.requests_for("im.v2.Folder.list").size(), 2u);
  EXPECT_EQ(folder_errors, 2u);
  EXPECT_EQ(h.portal.requests_for("im.recent.get").size(), 6u);
}

}  // namespace
}  // namespace qov::test
