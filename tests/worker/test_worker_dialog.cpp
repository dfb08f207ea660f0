// Entering a dialog and the open dialog's steps: new messages, window reconciliation, readers,
// older history and read marks.
#include <gtest/gtest.h>

#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "cache/meta.hpp"
#include "support/worker_harness.hpp"
#include "worker/message_window.hpp"

namespace qov::test {
namespace {

using Names = std::vector<std::string>;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Messages by this author cause no read request, so tests that count requests or events fill the
// window with them.
constexpr std::int64_t kOwn = WorkerHarness::kUserId;
constexpr std::int64_t kPeer = 5;

// Both ends are included: messages(101, 110) gives ten. Times grow by one second per id, so order
// by id and order by time agree.
std::vector<MessageSpec> messages(std::int64_t first, std::int64_t last, std::int64_t author = kPeer,
                                  bool unread = false) {
  std::vector<MessageSpec> out;
  for (std::int64_t id = first; id <= last; ++id)
    out.push_back(
        {id, author, "сообщение " + std::to_string(id), WorkerHarness::kStartMs + id * 1000, 5, unread});
  return out;
}

// Keeps the order in which the cache returns the messages. Tests take front() as the oldest id and
// back() as the newest, so they rely on that order being ascending.
std::vector<std::int64_t> cached_ids(CacheDb& db, std::string_view dialog) {
  std::vector<std::int64_t> ids;
  const auto cached = load_messages(db, dialog, -1);
  for (const ChatMessage& m : *cached) ids.push_back(m.id);
  return ids;
}

// Signs in with the team chat scripted and drops the events of the start. No dialog is entered
// yet; a test does that through enter(), or sends the command itself when it needs another reply
// or generation.
struct OpenDialog : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.portal.ok());
    h.script_team_chat();
    h.start(h.tokens());
    h.events();
  }
  // Enters chat5 with a window of `window` and drains what it posted.
  std::vector<WorkerEvent> enter(const std::vector<MessageSpec>& window) {
    h.portal.script("im.v2.Chat.Message.list",
                    ScriptedReply::result(message_page_json(window, {user_json(kPeer, "Анна")})));
    // Cleared before the command, so that requests made by entering stay visible to the test
    // afterwards.
    h.portal.clear_requests();
    // Bumping the generation makes this command the current one. Any later bump makes it stale,
    // which is how the tests imitate the user switching away.
    h.dispatch(cmd::EnterDialog{"chat5", h.generation.bump()});
    return h.events();
  }
  WorkerHarness h;
};

TEST_F(OpenDialog, EnteringPostsTheDialogInOrderAndCachesTheWindow) {
  auto events = enter(messages(101, 110, kOwn));
  // The order is part of the check: the switch is announced first, and the cached chats and the
  // messages are posted ahead of the readers and the chat information.
  EXPECT_EQ(event_names(events),
            (Names{"DialogSwitched", "ChatsLoaded", "MessagesMerged", "ReadersLoaded", "ChatInfoLoaded"}));
  EXPECT_EQ(find_event<ev::DialogSwitched>(events)->generation, h.generation.current());
  EXPECT_EQ(find_event<ev::MessagesMerged>(events)->messages.size(), 10u);
  EXPECT_EQ(cached_ids(h.cache(), "chat5").size(), 10u);
  EXPECT_TRUE(h.portal.requests_for("im.dialog.read").empty()) << "nothing unread from others";
  // Entering fills in the chat information only; the loaded flag of the member context stays
  // false.
  EXPECT_TRUE(h.state().member_context.info.has_value());
  EXPECT_FALSE(h.state().member_context.loaded);
  // The open dialog is also written to the cache's meta table, not only held in the worker's
  // state.
  const auto meta = meta_get(h.cache(), kMetaOpenDialog);
  EXPECT_EQ(meta.value(), std::optional<std::string>("chat5"));

  // The dialog timers were armed: nothing of the dialog repeats in the round right after.
  h.portal.clear_requests();
  // One second is too short for any of the dialog's steps to come due, so even a single request
  // here would mean that a timer was left unarmed.
  h.advance(seconds(1));
  h.sync();
  EXPECT_EQ(h.portal.request_count(), 0u);
}

TEST_F(OpenDialog, AnEmptyFirstPageIsStillReportedSoTheListKnowsTheDialogIsEmpty) {
  h.portal.script("im.v2.Chat.Message.list", ScriptedReply::result(message_page_json({}, {})));
  h.portal.clear_requests();
  h.dispatch(cmd::EnterDialog{"chat5", h.generation.bump()});
  // Kept in a named variable because find_event returns a pointer, and the events it looks through
  // must outlive that pointer.
  const auto events = h.events();
  const auto* merged = find_event<ev::MessagesMerged>(events);
  ASSERT_NE(merged, nullptr) << "without it the list waits for messages that will never come";
  EXPECT_TRUE(merged->messages.empty());
  EXPECT_EQ(merged->dialog_id, "chat5");
}

TEST_F(OpenDialog, UnreadMessagesOfOthersAreMarkedReadWhileEntering) {
  auto events = enter(messages(101, 103, kPeer, true));
  EXPECT_EQ(h.portal.requests_for("im.dialog.read").size(), 1u);
  // The second ChatsLoaded belongs to the read mark: reading changes the chat's row, so the list
  // is posted again before the readers.
  EXPECT_EQ(event_names(events), (Names{"DialogSwitched", "ChatsLoaded", "MessagesMerged", "ChatsLoaded",
                                        "ReadersLoaded", "ChatInfoLoaded"}));
  auto row = load_chat(h.cache(), "chat5");
  // The mark goes to the newest message of the window, 103, with the single request counted above.
  EXPECT_EQ((*row)->last_read_message_id, 103);
}

TEST_F(OpenDialog, StaleGenerationAtEntryFetchesNothingAndForgetsTheOpenDialog) {
  const std::uint64_t old = h.generation.bump();
  // The second bump makes the first number outdated before the command is even handled, so not
  // even DialogSwitched may be posted.
  h.generation.bump();
  h.portal.clear_requests();
  h.dispatch_only(cmd::EnterDialog{"chat5", old});
  EXPECT_TRUE(h.events().empty());
  EXPECT_EQ(h.portal.request_count(), 0u);
  EXPECT_FALSE(h.state().open_dialog);
}

TEST_F(OpenDialog, SwitchDuringTheWindowFetchPostsNothingMoreForTheDialog) {
  // The callback bumps the generation while the portal is answering, that is after DialogSwitched
  // was posted and before the window can be used. The worker has to compare generations again once
  // the reply is in.
  h.on_call(
      "im.v2.Chat.Message.list", [&] { h.generation.bump(); },
      ScriptedReply::result(message_page_json(messages(101, 105))));
  h.dispatch(cmd::EnterDialog{"chat5", h.generation.bump()});
  EXPECT_EQ(event_names(h.events()), (Names{"DialogSwitched"}));
  EXPECT_FALSE(h.state().open_dialog);
}

TEST_F(OpenDialog, NewMessagesOfOthersAreCachedPostedAndReadUpToTheNewest) {
  // Own messages up to 110 leave nothing to mark as read, and 110 becomes the id from which new
  // messages are asked for.
  enter(messages(101, 110, kOwn));
  h.portal.script("im.v2.Chat.Message.tail",
                  ScriptedReply::result(message_page_json(messages(111, 112), {user_json(kPeer, "Анна")})));
  h.portal.clear_requests();
  // Throws away notes from before this point, so the final check sees only those of the round
  // below.
  h.notes->take();
  // Two seconds are enough for the new-messages step, while the events below show neither readers
  // nor removals from that round.
  h.advance(seconds(2));
  h.sync();
  auto events = h.events();
  EXPECT_EQ(event_names(events), (Names{"MessagesMerged", "ChatsLoaded"}));
  EXPECT_EQ(find_event<ev::MessagesMerged>(events)->messages.back().id, 112);
  auto tail = h.portal.requests_for("im.v2.Chat.Message.tail");
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ(tail[0].form_value("filter[lastId]"), "110");
  auto read = h.portal.requests_for("im.dialog.read");
  ASSERT_EQ(read.size(), 1u);
  // One request covers both messages: reading up to 112 includes 111, and the cached counter drops
  // to zero.
  EXPECT_EQ(read[0].form_value("MESSAGE_ID"), "112");
  auto row = load_chat(h.cache(), "chat5");
  EXPECT_EQ((*row)->last_message->id, 112);
  EXPECT_EQ((*row)->unread, 0u);
  // One note for the whole batch, with the dialog id, the chat title and the number of new
  // messages.
  EXPECT_EQ(h.notes->take(), (Names{"messages chat5 Команда 2"}));
}

TEST_F(OpenDialog, SwitchDuringTheNewMessagesFetchCachesThemButPostsNothing) {
  enter(messages(101, 110, kOwn));
  h.on_call(
      "im.v2.Chat.Message.tail", [&] { h.generation.bump(); },
      ScriptedReply::result(message_page_json(messages(111, 112))),
      ScriptedReply::result(message_page_json({})));
  h.portal.clear_requests();
  // Long enough for the window and readers steps to be due as well; other tests reach them after
  // 25 and 12 seconds. Their missing requests below therefore mean skipped steps and not timers
  // still running.
  h.advance(seconds(30));
  h.sync();
  EXPECT_TRUE(events_of<ev::MessagesMerged>(h.events()).empty());
  // Fetched messages belong to the cache whether or not the dialog is still open; only the events
  // and the read mark depend on the generation.
  EXPECT_EQ(cached_ids(h.cache(), "chat5").back(), 112);
  EXPECT_TRUE(h.portal.requests_for("im.dialog.read").empty());
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.Message.list").empty())
      << "the window step of that round is skipped";
  EXPECT_TRUE(h.portal.requests_for("im.dialog.get").empty()) << "the readers step of that round is skipped";
}

TEST_F(OpenDialog, WithoutCachedMessagesTheNewestWindowIsFetchedInsteadOfTheOldestHistory) {
  // An empty window leaves no newest cached id, so there is nothing from which new messages could
  // be asked for.
  enter({});
  h.portal.script("im.v2.Chat.Message.list", ScriptedReply::result(message_page_json(messages(9001, 9050))));
  h.portal.clear_requests();
  h.advance(seconds(2));
  h.sync();
  // Neither method that reads onward from an id may be called; the step takes the newest window,
  // and the cache then begins at 9001.
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.Message.tail").empty());
  EXPECT_TRUE(h.portal.requests_for("im.dialog.messages.get").empty());
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.list").size(), 1u);
  EXPECT_EQ(cached_ids(h.cache(), "chat5").front(), 9001);
}

TEST_F(OpenDialog, FailingTailFallsBackToTheLegacyMethodFromTheNewestCachedId) {
  enter(messages(101, 110, kOwn));
  h.portal.script("im.v2.Chat.Message.tail", ScriptedReply::error("INTERNAL", "broken"));
  h.portal.script("im.dialog.messages.get", ScriptedReply::result(message_page_json(messages(111, 113))));
  h.portal.clear_requests();
  h.advance(seconds(2));
  h.sync();
  auto legacy = h.portal.requests_for("im.dialog.messages.get");
  ASSERT_EQ(legacy.size(), 1u);
  // The fallback continues from the same id the failed request would have used, so 111 to 113
  // arrive without a gap or a repeat.
  EXPECT_EQ(legacy[0].form_value("FIRST_ID"), "110");
  auto merged = events_of<ev::MessagesMerged>(h.events());
  ASSERT_EQ(merged.size(), 1u);
  ASSERT_EQ(merged[0].messages.size(), 3u);
  EXPECT_EQ(merged[0].messages.front().id, 111);
}

TEST_F(OpenDialog, WindowReconciliationRemovesOnlyMessagesInsideTheFreshWindow) {
  // Sixty messages, 90 to 149, and then 151 apart from them. The fresh window of 101 to 150 lacks
  // only 151 of those it could confirm.
  auto cached = messages(90, 149);
  cached.push_back(messages(151, 151)[0]);
  enter(cached);
  h.portal.script("im.v2.Chat.Message.list", ScriptedReply::result(message_page_json(messages(101, 150))));
  h.advance(seconds(25));
  h.sync();
  auto events = h.events();
  auto removed = events_of<ev::MessagesRemoved>(events);
  ASSERT_EQ(removed.size(), 1u);
  // Removal is bounded below by the window's oldest id: 90 to 100 are missing from the reply too,
  // but lie under 101 and stay. 151 lies above the newest fresh id and goes.
  EXPECT_EQ(removed[0].ids, (std::vector<std::int64_t>{151}));
  auto ids = cached_ids(h.cache(), "chat5");
  EXPECT_EQ(ids.front(), 90);
  EXPECT_EQ(ids.back(), 150);
  // 61 cached before, less 151, plus the newly received 150.
  EXPECT_EQ(ids.size(), 61u);
}

TEST_F(OpenDialog, EmptyFreshWindowRemovesNothing) {
  enter(messages(101, 110));
  // An empty page has no oldest id and so gives no range to compare; it must not be read as every
  // message having been deleted.
  h.portal.script("im.v2.Chat.Message.list", ScriptedReply::result(message_page_json({})));
  h.advance(seconds(25));
  h.sync();
  EXPECT_TRUE(events_of<ev::MessagesRemoved>(h.events()).empty());
  EXPECT_EQ(cached_ids(h.cache(), "chat5").size(), 10u);
}

TEST_F(OpenDialog, ReaderListedTwiceKeepsItsNewestMarkAndTheRefreshSucceeds) {
  enter(messages(101, 110, kOwn));
  // The peer is listed with marks 104 and 108. The two entries must become one with 108, both in
  // the event and in the cache.
  h.portal.set_method_reply(
      "im.dialog.get",
      ScriptedReply::result(dialog_info_json(
          "chat5", 5, "chat", "Команда", 3, {{kPeer, "Анна", 104}, {9, "Иван", 101}, {kPeer, "Анна", 108}})));
  h.advance(seconds(12));
  h.sync();
  auto events = h.events();
  auto readers = events_of<ev::ReadersLoaded>(events);
  ASSERT_EQ(readers.size(), 1u);
  EXPECT_EQ(readers[0].readers, (std::vector<ReaderEntry>{{kPeer, "Анна", 108}, {9, "Иван", 101}}));
  // A failed readers step would post a status text, so the absence of any shows that the duplicate
  // did not break the refresh.
  EXPECT_TRUE(events_of<ev::ConnectionStatus>(events).empty());
  EXPECT_EQ(load_readers(h.cache(), "chat5")->size(), 2u);
  EXPECT_EQ((*load_chat(h.cache(), "chat5"))->unread, 3u) << "the answer's counter is applied";
}

TEST_F(OpenDialog, OlderHistoryPageSizeDecidesHasMore) {
  enter(messages(200, 210));
  struct Case {
    std::int64_t first, last;
    bool has_more;
  };
  // A page counts as full at 50 messages: 150 to 199 is 50 and promises more, 151 to 199 is 49 and
  // ends the history.
  for (const Case& c : {Case{150, 199, true}, Case{151, 199, false}}) {
    h.portal.script("im.dialog.messages.get",
                    ScriptedReply::result(message_page_json(messages(c.first, c.last))));
    h.dispatch_only(cmd::LoadOlderHistory{"chat5", 200});
    auto pages = events_of<ev::OlderPageLoaded>(h.events());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].has_more, c.has_more) << c.last - c.first + 1 << " messages";
    EXPECT_EQ(pages[0].messages.front().id, c.first);
  }
  h.portal.clear_requests();
  // Nothing can be older than id 1, so the worker answers with an empty last page without asking
  // the portal. The event is still needed to tell the list that the history has ended.
  h.dispatch_only(cmd::LoadOlderHistory{"chat5", 1});
  EXPECT_EQ(events_of<ev::OlderPageLoaded>(h.events()),
            (std::vector<ev::OlderPageLoaded>{{"chat5", {}, {}, false}}));
  EXPECT_EQ(h.portal.request_count(), 0u);

  h.dispatch_only(cmd::LoadOlderHistory{"chat9", 200});
  EXPECT_TRUE(h.events().empty()) << "not the open dialog";
}

TEST_F(OpenDialog, OlderPageOfADialogLeftDuringTheFetchIsCachedButNotPosted) {
  enter(messages(200, 210));
  // The switch happens while the page is under way. The messages are kept for the next visit, but
  // a page for a dialog no longer shown must not reach the list.
  h.on_call(
      "im.dialog.messages.get", [&] { h.generation.bump(); },
      ScriptedReply::result(message_page_json(messages(150, 199))));
  h.dispatch_only(cmd::LoadOlderHistory{"chat5", 200});
  EXPECT_TRUE(h.events().empty());
  EXPECT_EQ(cached_ids(h.cache(), "chat5").front(), 150);
}

TEST_F(OpenDialog, UncachedDialogWhoseInformationFailsGetsAPlaceholderRowAndTheLegacyWindow) {
  // With the information request dropped and no row in the cache, the worker has only the id "77"
  // from which to make the row.
  h.portal.set_method_reply("im.dialog.get", ScriptedReply::dropped());
  h.portal.script("im.dialog.messages.get", ScriptedReply::result(message_page_json({})));
  h.dispatch(cmd::EnterDialog{"77", h.generation.bump()});
  auto row = load_chat(h.cache(), "77");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->title, "Диалог 77");
  EXPECT_EQ((*row)->kind, "user");
  // No chat id is known for the placeholder, and the window is not asked for through
  // im.v2.Chat.Message.list but through the older method scripted above.
  EXPECT_EQ((*row)->chat_id, 0);
  EXPECT_GE((*row)->date_last_activity, WorkerHarness::kStartMs) << "dated when it was made";
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.Message.list").empty());
  auto events = h.events();
  auto statuses = events_of<ev::ConnectionStatus>(events);
  // Only a lower bound, because the check concerns the first and the last status and not how many
  // come between them.
  ASSERT_GE(statuses.size(), 2u) << "the readers failure, then online again at the end of entering";
  EXPECT_TRUE(statuses.front().text.starts_with("читатели: "));
  EXPECT_EQ(statuses.back(), (ev::ConnectionStatus{"", true}));
}

TEST(WorkerMarkRead, SignedOutMarkReadDoesNothing) {
  WorkerHarness h;
  // Started without tokens, which leaves the worker signed out.
  h.start();
  h.dispatch(cmd::MarkRead{"chat5"});
  EXPECT_TRUE(h.events().empty());
  EXPECT_EQ(h.portal.request_count(), 0u);
}

}  // namespace
}  // namespace qov::test
