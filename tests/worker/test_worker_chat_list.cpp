// Chat-list synchronisation: the merge of changed chats, the seven-day rule and the full read.
#include <gtest/gtest.h>

#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "cache/meta.hpp"
#include "support/worker_harness.hpp"
#include "util/text_time.hpp"
#include "worker/chat_list_sync.hpp"

namespace qov::test {
namespace {

using std::chrono::seconds;

// Sets only the id and the title; the other fields keep their defaults, so a test spells out just
// the fields whose merging it checks.
Chat chat(std::string dialog_id, std::string title) {
  Chat c;
  c.dialog_id = std::move(dialog_id);
  c.title = std::move(title);
  return c;
}

TEST(ChatMerge, PlaceholderTitlesKeepTheCachedName) {
  struct Case {
    std::string received;
    std::string cached;
    std::string kept;
  };
  // Blank text counts as no title on either side: two received spaces give way to "Команда", while
  // three cached spaces do not displace "Диалог". A number after the word matters differently for
  // the two words: "Чат 12" yields to the cached name, "Диалог 5" is kept.
  const std::vector<Case> cases = {
      {"Диалог", "Анна Петрова", "Анна Петрова"},
      {"Диалог с Анной", "Анна Петрова", "Диалог с Анной"},  // only the bare word is a placeholder
      {"Диалог 5", "Анна Петрова", "Диалог 5"},
      {"Чат 12", "Команда", "Команда"},
      {"  ", "Команда", "Команда"},
      {"chat12", "Команда", "Команда"},  // the dialog id as title
      {"Диалог", "   ", "Диалог"},       // nothing better cached
      {"Новое имя", "Команда", "Новое имя"},
  };
  for (const Case& c : cases) {
    // The received chat goes first and the cached one second. Both carry the id chat12, which is
    // what makes the received title "chat12" a mere repeat of the id.
    Chat merged = merge_chat(chat("chat12", c.received), chat("chat12", c.cached));
    EXPECT_EQ(merged.title, c.kept) << "received \"" << c.received << "\" over \"" << c.cached << "\"";
  }
}

TEST(ChatMerge, NewerCachedPreviewAndItsActivityTimeStay) {
  Chat cached = chat("5", "Анна");
  cached.last_message = MessagePreview{120, "свежее", 7, "", 2'000, false};
  cached.date_last_activity = 2'000;
  cached.kind = "user";
  cached.avatar = "https://a/1.png";
  Chat received = chat("5", "Анна");
  received.last_message = MessagePreview{118, "старое", 5, "", 1'500, false};
  // Later than the cached 2'000 on purpose: a plain maximum would give 3'000, so the 2'000
  // expected below shows that the time follows the preview that was kept.
  received.date_last_activity = 3'000;
  received.unread = 2;
  Chat merged = merge_chat(received, cached);
  // Preview 120 beats the received 118. Kind and avatar, which the received chat leaves unset,
  // come from the cache, while the unread counter 2 is the received one.
  EXPECT_EQ(merged.last_message->id, 120);
  EXPECT_EQ(merged.date_last_activity, 2'000);
  EXPECT_EQ(merged.kind, "user");
  EXPECT_EQ(merged.avatar, "https://a/1.png");
  EXPECT_EQ(merged.unread, 2u);

  // Only the id changes. The received preview still carries the time 1'500 against the cached
  // 2'000 and wins all the same, so previews are compared by message id and not by time.
  received.last_message->id = 121;
  merged = merge_chat(received, cached);
  EXPECT_EQ(merged.last_message->id, 121);
  EXPECT_EQ(merged.date_last_activity, 3'000) << "the larger of the two times";
}

TEST(ChatMerge, ReadMarksAndChatIdFallBackToTheCachedRow) {
  Chat cached = chat("chat9", "Группа");
  cached.chat_id = 9;
  cached.marked_id = 40;
  cached.last_read_message_id = 41;
  // Leaves chat_id and marked_id unset. The fallback works field by field: these two come from the
  // cached row, while the received read mark 50 replaces 41.
  Chat received = chat("chat9", "Группа");
  received.last_read_message_id = 50;
  Chat merged = merge_chat(received, cached);
  EXPECT_EQ(merged.chat_id, 9);
  EXPECT_EQ(merged.marked_id, 40);
  EXPECT_EQ(merged.last_read_message_id, 50);
}

TEST(ChatListMark, SevenDaysExactlyIsIncrementalOneMillisecondMoreIsFull) {
  const std::int64_t now = WorkerHarness::kStartMs;
  // The limit itself is still inside the window. No mark and a zero mark both lead to the full
  // read.
  EXPECT_TRUE(incremental_refresh_allowed(now - kIncrementalWindowMs, now));
  EXPECT_FALSE(incremental_refresh_allowed(now - kIncrementalWindowMs - 1, now));
  EXPECT_FALSE(incremental_refresh_allowed(std::nullopt, now));
  EXPECT_FALSE(incremental_refresh_allowed(0, now));
  EXPECT_TRUE(incremental_refresh_allowed(now + 5'000, now)) << "a mark ahead of a clock set back";
}

// Starts a signed-in worker with three chats in its cache, then drops the events and requests of
// the start, so each test counts only what it causes itself.
struct ChatListSync : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.portal.ok());
    h.script_user();
    // Scripted before the start, because the chats cached by the start are the ones the tests
    // later merge into or drop.
    h.portal.script("im.recent.list", ScriptedReply::result(recent_list_json({
                                          {"chat1", "Команда", 1},
                                          {"chat2", "Склад", 2},
                                          {"5", "Анна", 0, "user"},
                                      })));
    h.quiet_portal();
    h.start(h.tokens());
    h.events();
    h.portal.clear_requests();
  }
  std::vector<std::string> cached_ids() {
    std::vector<std::string> ids;
    const auto chats = load_chat_list(h.cache());
    for (const Chat& c : *chats) ids.push_back(c.dialog_id);
    // Sorted as text so that comparisons do not depend on the list's own order; "5" therefore
    // comes before "chat1".
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  WorkerHarness h;
};

TEST_F(ChatListSync, MarkOlderThanSevenDaysReadsTheFullList) {
  const std::int64_t wall = h.clock.now_unix_ms();
  // Written as if ten seconds had already passed: once the clock has advanced by 10'000 ms, the
  // mark's age at the sync is exactly kIncrementalWindowMs.
  ASSERT_TRUE(save_last_chat_sync(h.cache(), wall + 10'000 - kIncrementalWindowMs));
  h.advance(seconds(10));
  h.sync();
  EXPECT_EQ(h.portal.requests_for("im.recent.get").size(), 1u) << "exactly seven days old";

  // The clock is read again because it has moved, and the mark is overwritten whatever the first
  // round left there. After the next ten seconds its age is the window plus 1 ms.
  ASSERT_TRUE(save_last_chat_sync(h.cache(), h.clock.now_unix_ms() + 10'000 - kIncrementalWindowMs - 1));
  h.advance(seconds(10));
  h.sync();
  // Requests are not cleared between the two rounds, so a count of one also shows that the first
  // round did not read the full list.
  EXPECT_EQ(h.portal.requests_for("im.recent.list").size(), 1u) << "one millisecond older";
}

TEST_F(ChatListSync, IncrementalReadAsksForChangesSinceTheMarkAndMergesThem) {
  // Read before the sync, since a successful round may move the mark and the request must carry
  // the old one.
  const std::int64_t mark = *load_last_chat_sync(h.cache()).value();
  // The changed chat arrives with the bare placeholder title, so "Склад" can survive only if the
  // row is merged and not overwritten.
  h.portal.script("im.recent.get", ScriptedReply::result(recent_get_json({{"chat2", "Диалог", 2}})));
  h.advance(seconds(10));
  h.sync();
  auto asks = h.portal.requests_for("im.recent.get");
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].form_value("LAST_SYNC_DATE"), format_utc_timestamp(mark));
  auto row = load_chat(h.cache(), "chat2");
  // The outer check is for a failed read, the inner one for a row that does not exist.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->title, "Склад");
  EXPECT_EQ(cached_ids(), (std::vector<std::string>{"5", "chat1", "chat2"})) << "chats not received stay";
  auto posted = events_of<ev::ChatsLoaded>(h.events());
  ASSERT_EQ(posted.size(), 1u);
  // The event carries the whole cached list of three, although only one chat was received.
  EXPECT_EQ(posted[0].chats.size(), 3u);
}

TEST_F(ChatListSync, FullReadDropsChatsMissingFromTheListWithTheirReaders) {
  ReaderEntry reader{5, "Анна", 10};
  ASSERT_TRUE(replace_readers(h.cache(), "chat2", std::span<const ReaderEntry>(&reader, 1)));
  ChatMessage kept;
  kept.dialog_id = "chat2";
  kept.id = 10;
  ASSERT_TRUE(upsert_messages(h.cache(), std::span<const ChatMessage>(&kept, 1)));
  // The new list lacks both chat2 and 5, so both rows have to go; chat2 also has a reader and a
  // message, to show which of them goes with it.
  h.portal.script("im.recent.list", ScriptedReply::result(recent_list_json({{"chat1", "Команда", 1}})));
  h.dispatch(cmd::ResyncAll{});
  EXPECT_EQ(cached_ids(), (std::vector<std::string>{"chat1"}));
  EXPECT_TRUE(load_readers(h.cache(), "chat2")->empty());
  EXPECT_EQ(load_messages(h.cache(), "chat2", -1)->size(), 1u) << "cached messages remain";
}

TEST_F(ChatListSync, FailedReadKeepsTheMarkSoTheSamePeriodIsAskedAgain) {
  const auto before = load_last_chat_sync(h.cache()).value();
  h.portal.set_method_reply("im.recent.get", ScriptedReply::error("INTERNAL", "oops"));
  h.advance(seconds(10));
  h.sync();
  // Had the mark moved despite the error, changes made between the old mark and the failed round
  // would not be asked for again.
  EXPECT_EQ(load_last_chat_sync(h.cache()).value(), before);
  auto statuses = events_of<ev::ConnectionStatus>(h.events());
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_TRUE(statuses[0].text.starts_with("список чатов: ")) << statuses[0].text;
}

}  // namespace
}  // namespace qov::test
