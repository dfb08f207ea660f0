// The periodic round: its timers, the connection status and ResyncAll.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "cache/cache_error.hpp"
#include "cache/meta.hpp"
#include "cache/sqlite.hpp"
#include "support/worker_harness.hpp"
#include "worker/periodic_sync.hpp"

namespace qov::test {
namespace {

using Names = std::vector<std::string>;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Compared whole with the posted status: the context "список чатов", a colon and the network text.
// A change to either part's wording fails the offline test.
constexpr std::string_view kOffline = "список чатов: Нет связи с порталом, показаны сохранённые данные";

// The start already runs a round, so its events and requests are dropped in SetUp. Each test then
// counts from zero, with the step timers freshly started.
struct SignedIn : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.portal.ok());
    h.script_user();
    h.quiet_portal();
    h.start(h.tokens());
    h.events();
    h.portal.clear_requests();
  }
  // A round reads the chat list by either method, im.recent.get for changes or im.recent.list in
  // full. The sum counts reads whichever was chosen.
  std::size_t chat_list_requests() {
    return h.portal.requests_for("im.recent.get").size() + h.portal.requests_for("im.recent.list").size();
  }
  WorkerHarness h;
};

// Rounds run at 10, 14, 24, 34 and 44 s after the start. A dropped reply is retried within its
// round, yet each failed round posts one status.
TEST_F(SignedIn, OfflineStatusIsRepeatedEveryTenSecondsAndOnlineIsPostedOnceOnRecovery) {
  h.portal.set_method_reply("im.recent.get", ScriptedReply::dropped());
  h.advance(seconds(10));
  h.sync();
  EXPECT_EQ(events_of<ev::ConnectionStatus>(h.events()),
            (std::vector<ev::ConnectionStatus>{{std::string(kOffline), false}}));

  // Now at 14 s, only 4 s after the failed read, so the round makes no new attempt and posts
  // nothing.
  h.advance(seconds(4));
  h.sync();
  EXPECT_TRUE(h.events().empty()) << "the chat-list timer is not due yet";

  h.advance(seconds(10));
  h.sync();
  EXPECT_EQ(events_of<ev::ConnectionStatus>(h.events()),
            (std::vector<ev::ConnectionStatus>{{std::string(kOffline), false}}));

  h.portal.set_method_reply("im.recent.get", ScriptedReply::result(recent_get_json({})));
  h.advance(seconds(10));
  h.sync();
  // 34 s after the start the folder step is due again as well.
  EXPECT_EQ(event_names(h.events()), (Names{"ChatsLoaded", "ConnectionStatus", "FoldersLoaded"}));
  // At 44 s the client is already online, so the successful read posts no further
  // ConnectionStatus.
  h.advance(seconds(10));
  h.sync();
  EXPECT_EQ(event_names(h.events()), (Names{"ChatsLoaded"}));
}

// The start has just run the steps, and 9 s is still short of the 10 s chat-list interval, the
// shortest one with no dialog open.
TEST_F(SignedIn, RoundWithNothingDueMakesNoRequest) {
  h.sync();
  h.advance(seconds(9));
  h.sync();
  EXPECT_EQ(h.portal.request_count(), 0u);
  EXPECT_TRUE(h.events().empty());
}

TEST_F(SignedIn, WallClockSetBackDoesNotStallPolling) {
  // One hour back. A timer based on wall time would see negative elapsed time and wait over an
  // hour for its next read.
  h.clock.set_wall_ms(WorkerHarness::kStartMs - 3'600'000);
  h.advance(seconds(10));
  h.sync();
  EXPECT_EQ(chat_list_requests(), 1u);
  // A day ahead of the start, but only 1 s of monotonic time passes before the next round, so the
  // count stays at 1.
  h.clock.set_wall_ms(WorkerHarness::kStartMs + 86'400'000);
  h.advance(seconds(1));
  h.sync();
  EXPECT_EQ(chat_list_requests(), 1u) << "a wall clock moved forward must not make every step due";
}

TEST_F(SignedIn, ForcedFullReadHappensThirtyMinutesAfterStart) {
  h.advance(seconds(10));
  h.sync();
  EXPECT_EQ(h.portal.requests_for("im.recent.get").size(), 1u);
  EXPECT_TRUE(h.portal.requests_for("im.recent.list").empty());
  h.advance(minutes(30));
  h.sync();
  EXPECT_EQ(h.portal.requests_for("im.recent.list").size(), 1u);
}

// No time passes after the start, so the timers alone would request nothing; both reads come from
// the command.
TEST_F(SignedIn, ResyncAllRightAfterARoundReadsTheFullListAtOnce) {
  h.dispatch(cmd::ResyncAll{});
  EXPECT_EQ(h.portal.requests_for("im.recent.list").size(), 1u);
  EXPECT_EQ(event_names(h.events()), (Names{"ChatsLoaded", "FoldersLoaded"}));  // folders are re-read too
  // The first check is that the cache read succeeded, the second that a sync mark is stored.
  auto mark = load_last_chat_sync(h.cache());
  ASSERT_TRUE(mark && *mark);
}

// After 30 s the chat list and the folders are both due, so zero requests shows that no round
// follows the command. The false from dispatch is what ends the loop.
TEST_F(SignedIn, ShutdownEndsTheLoopWithoutPostingOrSyncing) {
  h.advance(seconds(30));
  EXPECT_FALSE(h.dispatch(cmd::Shutdown{}));
  EXPECT_TRUE(h.events().empty());
  EXPECT_EQ(h.portal.request_count(), 0u);
}

TEST(WorkerErrorReport, FailureTextJoinsTheContextAndTheUserText) {
  WorkerHarness h;
  h.script_user();
  h.quiet_portal();
  h.start(h.tokens());
  h.events();
  handle_worker_error(h.state(), "папки", WorkerError::other("нет ответа"));
  // The client is already offline from the first failure. This text is not the system's no-space
  // message, so it is reported as an ordinary cache error.
  handle_worker_error(h.state(), "папки", WorkerError::cache(CacheError::io("диск полон")));
  auto statuses = events_of<ev::ConnectionStatus>(h.events());
  ASSERT_EQ(statuses.size(), 2u) << "every failure posts, also when already offline";
  EXPECT_EQ(statuses[0], (ev::ConnectionStatus{"папки: нет ответа", false}));
  EXPECT_EQ(statuses[1].text, "папки: Ошибка кэша: " + format_cache_error(CacheError::io("диск полон")));
  EXPECT_FALSE(h.state().online);
}

// The database may grow no further (as on a full disk): SQLite answers SQLITE_FULL to every write that
// needs a new page, while reads go on.
TEST(WorkerCacheFull, AFullDiskIsToldOnceKeepsTheConnectionAndEndsWhenWritesWorkAgain) {
  WorkerHarness h;
  h.script_user();
  h.quiet_portal();
  h.start(h.tokens());
  (void)h.events();
  // 300 titles of 200 bytes are about 60 kB, so storing them needs new database pages.
  std::vector<RecentSpec> many;
  for (int i = 0; i < 300; ++i) many.push_back({"chat" + std::to_string(i), std::string(200, 'x'), i + 1});
  h.portal.set_method_reply("im.recent.list", ScriptedReply::result(recent_list_json(many)));
  h.portal.set_method_reply("im.recent.get", ScriptedReply::result(recent_get_json(many)));
  sql::Connection& conn = h.state().session->cache.conn();
  // SQLite does not lower the limit below the current size, so 1 means no growth. The limit
  // belongs to the connection and is not stored in the file, hence the use of the worker's own
  // connection.
  ASSERT_TRUE(conn.execute_batch("PRAGMA max_page_count = 1"));  // capped at the pages it has

  h.dispatch(cmd::ResyncAll{});
  auto events = h.events();
  EXPECT_EQ(events_of<ev::CacheWriteStatus>(events),
            (std::vector<ev::CacheWriteStatus>{{"Нет места на диске: новые сообщения не сохраняются"}}));
  for (const auto& status : events_of<ev::ConnectionStatus>(events))
    EXPECT_TRUE(status.online) << status.text;
  EXPECT_TRUE(h.state().online) << "a full disk is no lost connection";
  // This write fails as well, but the disk-full state is already reported, so no second event
  // follows.
  h.dispatch(cmd::ResyncAll{});
  EXPECT_TRUE(events_of<ev::CacheWriteStatus>(h.events()).empty()) << "told once";

  ASSERT_TRUE(conn.execute_batch("PRAGMA max_page_count = 1000000"));
  h.dispatch(cmd::ResyncAll{});
  events = h.events();
  // An empty status withdraws the earlier message once a write succeeds.
  EXPECT_EQ(events_of<ev::CacheWriteStatus>(events), (std::vector<ev::CacheWriteStatus>{{std::nullopt}}));
  const auto* chats = find_event<ev::ChatsLoaded>(events);
  ASSERT_NE(chats, nullptr);
  EXPECT_EQ(chats->chats.size(), 300u);
}

// SQLite errors are told apart by code: 13 is SQLITE_FULL, 10 is SQLITE_IOERR. I/O errors carry
// only text, which must be the system's ENOSPC message; other wording, even "диск полон", does not
// count.
TEST(CacheErrorKind, DiskFullIsSqliteFullOrANoSpaceWrite) {
  EXPECT_TRUE(is_disk_full(CacheError::sqlite({13, "database or disk is full"})));
  EXPECT_TRUE(is_disk_full(CacheError::io(std::strerror(ENOSPC))));
  EXPECT_FALSE(is_disk_full(CacheError::sqlite({10, "disk I/O error"})));
  EXPECT_FALSE(is_disk_full(CacheError::io("диск полон")));
  EXPECT_FALSE(is_disk_full(CacheError::too_new(99)));
}

}  // namespace
}  // namespace qov::test
