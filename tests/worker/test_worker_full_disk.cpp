// A cache that cannot grow (as on a full disk): what the portal sends is shown all the same, kept by
// the worker, and saved once writes work again; the sync marks never run ahead of what is kept.
// SQLite's page limit on the worker's connection gives SQLITE_FULL to every write that needs a page.
#include <gtest/gtest.h>

#include <algorithm>

#include "cache/cache_renewal.hpp"
#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "cache/meta.hpp"
#include "support/worker_harness.hpp"
#include "worker/message_gap.hpp"

namespace qov::test {
namespace {

using std::chrono::seconds;

constexpr std::int64_t kPeer = 5;
// Compared whole with the text of the CacheWriteStatus event, so a change to the worker's wording
// has to be made here too.
constexpr std::string_view kDiskFull = "Нет места на диске: новые сообщения не сохраняются";

// Long enough that even a few need pages the cache no longer has.
std::vector<MessageSpec> messages(std::int64_t first, std::int64_t last) {
  std::vector<MessageSpec> out;
  // Both ends are included: messages(61, 110) is 50 messages. Each id is stamped one second after
  // the one before, so order by id and order by time agree.
  for (std::int64_t id = first; id <= last; ++id)
    out.push_back({id, kPeer, "сообщение " + std::to_string(id) + " " + std::string(2000, 'x'),
                   WorkerHarness::kStartMs + id * 1000, 5});
  return out;
}

std::vector<std::int64_t> ids_of(const std::vector<ChatMessage>& list) {
  std::vector<std::int64_t> ids;
  for (const ChatMessage& m : list) ids.push_back(m.id);
  return ids;
}

// A load that fails gives the same empty list as a dialog with nothing cached. Tests that expect
// particular ids tell the two apart, a test for emptiness does not.
std::vector<std::int64_t> cached_ids(CacheDb& db, std::string_view dialog) {
  auto cached = load_messages(db, dialog, -1);
  return cached ? ids_of(*cached) : std::vector<std::int64_t>{};
}

std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> out;
  for (std::int64_t id = first; id <= last; ++id) out.push_back(id);
  return out;
}

// Ids are joined in the order the events were posted, and repeats are kept, so a message shown
// twice breaks the comparison with range().
std::vector<std::int64_t> merged_ids(const std::vector<WorkerEvent>& events) {
  std::vector<std::int64_t> ids;
  for (const auto& merged : events_of<ev::MessagesMerged>(events))
    for (const ChatMessage& m : merged.messages) ids.push_back(m.id);
  return ids;
}

// The pointer leads into `loaded.chats`, so the event must outlive it; null means the dialog has
// no row in that list.
const Chat* row_of(const ev::ChatsLoaded& loaded, std::string_view dialog_id) {
  for (const Chat& chat : loaded.chats)
    if (chat.dialog_id == dialog_id) return &chat;
  return nullptr;
}

// A later list replaces an earlier one, so the last event tells what the user ends up seeing. The
// result points into `events`: keep that vector in a variable, because a temporary from h.events()
// would be gone before the pointer is used. Null when no list was posted.
const ev::ChatsLoaded* last_chats(const std::vector<WorkerEvent>& events) {
  const ev::ChatsLoaded* last = nullptr;
  for (const WorkerEvent& e : events)
    if (const auto* c = std::get_if<ev::ChatsLoaded>(&e)) last = c;
  return last;
}

// The worker starts while writes still work, so the cache already holds the first chat list and
// its sync mark. Each test then picks the moment when the disk fills up.
struct FullDisk : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.portal.ok());
    h.script_team_chat();
    h.start(h.tokens());
    (void)h.events();
    // Start-up events and requests are dropped, so later counts cover only what the test itself
    // causes.
    h.portal.clear_requests();
  }
  // Capped at the pages it has, none of them free.
  void fill_disk() { ASSERT_TRUE(h.cache().conn().execute_batch("VACUUM; PRAGMA max_page_count = 1")); }
  // SQLite never sets the limit below the present size of the file, which is why fill_disk can ask
  // for 1 page. The limit belongs to the connection, not to the file, so it has to be raised on
  // the same connection it was lowered on.
  void free_disk() { ASSERT_TRUE(h.cache().conn().execute_batch("PRAGMA max_page_count = 1000000")); }
  // Scripts the window before the command that fetches it, then drains the events: a later
  // h.events() returns only what came after the entry.
  std::vector<WorkerEvent> enter(const std::vector<MessageSpec>& window) {
    h.portal.script("im.v2.Chat.Message.list",
                    ScriptedReply::result(message_page_json(window, {user_json(kPeer, "Анна")})));
    h.dispatch(cmd::EnterDialog{"chat5", h.generation.bump()});
    return h.events();
  }
  WorkerHarness h;
};

TEST_F(FullDisk, TheOpenedDialogShowsThePortalsMessagesAndTheNoticeButNoLostConnection) {
  fill_disk();
  auto events = enter(messages(61, 110));  // the newest 50 of 110
  EXPECT_EQ(merged_ids(events), range(61, 110));
  // The whole list is compared, so a second notice in the same round would fail as well.
  EXPECT_EQ(events_of<ev::CacheWriteStatus>(events),
            (std::vector<ev::CacheWriteStatus>{{std::string(kDiskFull)}}));
  // A failed cache write is a local matter and must not be reported as a lost portal.
  for (const auto& status : events_of<ev::ConnectionStatus>(events))
    EXPECT_TRUE(status.online) << status.text;
  EXPECT_TRUE(h.state().online);
  EXPECT_TRUE(cached_ids(h.cache(), "chat5").empty()) << "the cache could not take them";
}

TEST_F(FullDisk, IncomingMessagesAndTheChatRowUpdateAndAreSavedWhenSpaceReturns) {
  fill_disk();
  (void)enter(messages(61, 110));
  h.portal.script("im.v2.Chat.Message.tail",
                  ScriptedReply::result(message_page_json(messages(111, 112), {user_json(kPeer, "Анна")})));
  // The entry made its own requests; without this the count of tail requests below could include
  // them.
  h.portal.clear_requests();
  h.advance(seconds(2));
  h.sync();
  auto events = h.events();
  EXPECT_EQ(merged_ids(events), (std::vector<std::int64_t>{111, 112}));
  auto tail = h.portal.requests_for("im.v2.Chat.Message.tail");
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ(tail[0].form_value("filter[lastId]"), "110") << "what is kept counts as had";
  const auto* chats = last_chats(events);
  ASSERT_NE(chats, nullptr);
  const Chat* row = row_of(*chats, "chat5");
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->last_message);
  EXPECT_EQ(row->last_message->id, 112);
  EXPECT_TRUE(events_of<ev::CacheWriteStatus>(events).empty()) << "told once";

  // Nothing new: nothing is fetched or shown twice.
  h.portal.clear_requests();
  // Two seconds make the new-messages poll due again.
  h.advance(seconds(2));
  h.sync();
  EXPECT_TRUE(merged_ids(h.events()).empty());
  // The mark moved from 110 to 112 although neither message is in the cache: the worker counts
  // from what it holds in memory.
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.tail").at(0).form_value("filter[lastId]"), "112");

  free_disk();
  h.advance(seconds(1));
  h.sync();
  // A status without text takes the notice back.
  EXPECT_EQ(events_of<ev::CacheWriteStatus>(h.events()), (std::vector<ev::CacheWriteStatus>{{std::nullopt}}));
  // Both batches are saved together: 50 messages from the window and 2 from the tail.
  EXPECT_EQ(cached_ids(h.cache(), "chat5"), range(61, 112));
  auto cached_row = load_chat(h.cache(), "chat5");
  // Three things are checked in turn: the read worked, the row exists, and it has a last message.
  ASSERT_TRUE(cached_row && *cached_row && (*cached_row)->last_message);
  EXPECT_EQ((*cached_row)->last_message->id, 112);
}

TEST_F(FullDisk, ChatRowsPreviewsAndBadgesUpdateAndTheListMarkWaitsForTheSave) {
  // Read before the disk fills, to be compared with the mark after the failed save.
  const auto mark_before = load_last_chat_sync(h.cache());
  ASSERT_TRUE(mark_before && *mark_before);
  fill_disk();
  std::vector<RecentSpec> changed;
  RecentSpec team{"chat5", "Команда", 5};
  team.last_message = MessageSpec{300, kPeer, "новое в команде", WorkerHarness::kStartMs + 5000, 5};
  team.counter = 4;
  team.date_ms = WorkerHarness::kStartMs + 5000;
  changed.push_back(team);
  // 60 rows with 300-character titles, chat100 to chat159, make the save need new pages. With
  // chat5 that gives the 61 rows expected below.
  for (int i = 0; i < 60; ++i)
    changed.push_back({"chat" + std::to_string(100 + i), std::string(300, 'x'), 100 + i});
  h.portal.set_method_reply("im.recent.get", ScriptedReply::result(recent_get_json(changed)));
  h.advance(seconds(10));
  h.sync();
  auto events = h.events();
  EXPECT_EQ(events_of<ev::CacheWriteStatus>(events),
            (std::vector<ev::CacheWriteStatus>{{std::string(kDiskFull)}}));
  const auto* chats = last_chats(events);
  ASSERT_NE(chats, nullptr);
  EXPECT_EQ(chats->chats.size(), 61u);
  const Chat* row = row_of(*chats, "chat5");
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->last_message);
  EXPECT_EQ(row->last_message->text, "новое в команде");
  EXPECT_EQ(row->unread, 4u);
  // A mark stored ahead of its rows would let a later start skip changes that never reached the
  // cache.
  EXPECT_EQ(load_last_chat_sync(h.cache()).value(), *mark_before) << "the rows are only in memory";

  free_disk();
  h.advance(seconds(1));
  h.sync();
  EXPECT_EQ(events_of<ev::CacheWriteStatus>(h.events()), (std::vector<ev::CacheWriteStatus>{{std::nullopt}}));
  auto saved = load_chat(h.cache(), "chat5");
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ((*saved)->unread, 4u);
  EXPECT_EQ(load_chat_list(h.cache()).value().size(), 61u);
}

TEST_F(FullDisk, ABurstKeepsItsHoleSoTheMissingMessagesAreStillFetched) {
  (void)enter(messages(1, 10));  // cached while there is space
  fill_disk();
  // 400 new messages: a full page after 10 with more waiting, the newest window 361..410, and four
  // pages of the hole between in this round; 61..160 are left for later rounds.
  h.portal.script("im.v2.Chat.Message.tail",
                  ScriptedReply::result(message_page_json(messages(11, 60), {}, true)));
  h.portal.script("im.v2.Chat.Message.list", ScriptedReply::result(message_page_json(messages(361, 410))));
  // `high` takes 361, 311, 261 and 211, giving the pages 311..360, 261..310, 211..260 and
  // 161..210. At 161 the loop ends, so 161 is the lowest id fetched from the hole.
  for (std::int64_t high = 361; high > 161; high -= 50)
    h.portal.script("im.dialog.messages.get",
                    ScriptedReply::result(message_page_json(messages(high - 50, high - 1))));
  h.advance(seconds(2));
  h.sync();
  auto shown = merged_ids(h.events());
  // Pages arrive out of id order, the hole being filled from its upper end downwards, so the ids
  // are sorted before they are compared.
  std::sort(shown.begin(), shown.end());
  std::vector<std::int64_t> expected = range(11, 60);
  for (std::int64_t id : range(161, 410)) expected.push_back(id);
  EXPECT_EQ(shown, expected);

  free_disk();
  h.stop();  // space came back, then the client closed before another round
  // Opened anew from the file, so only what was really written counts, not what the worker had in
  // memory.
  auto db = open_cache(h.cache_file());
  ASSERT_TRUE(db);
  auto ids = cached_ids(*db, "chat5");
  std::vector<std::int64_t> all = range(1, 10);
  all.insert(all.end(), expected.begin(), expected.end());
  EXPECT_EQ(ids, all);
  auto gap = load_message_gap(*db, "chat5");
  ASSERT_TRUE(gap);
  ASSERT_TRUE(*gap) << "the messages between 60 and 161 are still to be fetched";
  // Both bounds are messages already held: 60 ends the tail page and 161 begins the lowest hole
  // page, so the 100 ids 61..160 are missing.
  EXPECT_EQ((*gap)->low, 60);
  EXPECT_EQ((*gap)->high, 161);
}

TEST_F(FullDisk, WhatIsKeptIsSavedAtExitWhenSpaceCameBack) {
  fill_disk();
  (void)enter(messages(61, 110));
  free_disk();
  // No round runs between the return of space and the stop, so the save must come from the
  // shutdown itself.
  h.stop();
  auto db = open_cache(h.cache_file());
  ASSERT_TRUE(db);
  EXPECT_EQ(cached_ids(*db, "chat5"), range(61, 110));
}

}  // namespace
}  // namespace qov::test
