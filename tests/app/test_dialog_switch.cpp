/*
 * Checks how the app switches dialogs and merges messages that come from two sources, the local
 * cache and the portal. A switch raises the generation, asks the history thread for cached
 * messages and then tells the worker to enter the dialog. A cached answer counts only for the
 * current generation and user, once, and before the first portal page. Portal pages count only
 * after DialogSwitched has confirmed the current generation. The later tests cover merging,
 * sorting, older history and scrolling.
 */
#include <gtest/gtest.h>

#include "app/dialog.hpp"
#include "support/app_harness.hpp"

namespace qov {
namespace {

using testing::AppHarness;
using testing::make_chat;
using testing::make_message;
using testing::make_user;

// Id 7 is the signed-in user, so messages by author 7 are the user's own; author 2 stands for
// somebody else.
const User kAnna = make_user(7, "Анна");

// Signs in and loads three chats but opens none. Tests then choose between step(msg::OpenDialog),
// which leaves the switch unconfirmed, and open_dialog(), after which portal pages are accepted.
struct SignedInHarness : AppHarness {
  SignedInHarness() {
    start();
    sign_in(kAnna);
    event(ev::ChatsLoaded{{make_chat("1"), make_chat("2"), make_chat("chat3")}});
  }
  // The generation is read at the moment of the call, so build the answer after the switch it
  // should belong to. An answer built earlier is a stale one, which some tests want.
  DialogOpened cached(const std::string& dialog, std::vector<std::int64_t> ids) {
    DialogOpened d;
    d.dialog_id = dialog;
    d.generation = generation.current();
    d.user_id = 7;
    for (std::int64_t id : ids) d.messages.push_back(make_message(dialog, id, 2, "кэш"));
    return d;
  }
  // Messages keep the order of the given ids, so an unsorted list can be passed to test sorting.
  // The page names its dialog but no generation; it is DialogSwitched that guards it.
  ev::MessagesMerged page(const std::string& dialog, std::vector<std::int64_t> ids, std::int64_t author = 2) {
    ev::MessagesMerged p;
    p.dialog_id = dialog;
    for (std::int64_t id : ids) p.messages.push_back(make_message(dialog, id, author, "портал"));
    return p;
  }
};

TEST(DialogSwitch, SwitchingStartsAGenerationAndAsksHistoryThenWorker) {
  SignedInHarness h;
  const std::uint64_t g = h.generation.current();
  h.step(msg::OpenDialog{"1"});
  EXPECT_EQ(h.generation.current(), g + 1);
  EXPECT_EQ(h.history->opens.back(), (std::pair<std::string, std::uint64_t>{"1", g + 1}));
  const auto enters = h.commands->of<cmd::EnterDialog>();
  ASSERT_EQ(enters.size(), 1u);
  EXPECT_EQ(enters[0], (cmd::EnterDialog{"1", g + 1}));
  // Both flags start down: the new dialog has had neither its cached messages nor a fresh page.
  EXPECT_EQ(h.app->dialog_open, (DialogOpenState{std::nullopt, "1", g + 1, false, false}));
}

TEST(DialogSwitch, TheSwitchWaitsBrieflyForTheCachedMessagesAfterAskingBothThreads) {
  SignedInHarness h;
  const std::uint64_t g = h.generation.current();
  std::size_t enters_during_wait = 0;
  // The hook runs inside the wait and records how many EnterDialog commands exist by then. If the
  // switch waited first and told the worker afterwards, the count would be 0 instead of 1.
  h.history->on_wait = [&] { enters_during_wait = h.commands->of<cmd::EnterDialog>().size(); };
  h.step(msg::OpenDialog{"1"});
  ASSERT_EQ(h.history->waits.size(), 1u);
  EXPECT_EQ(h.history->waits[0].first, g + 1);
  EXPECT_LE(h.history->waits[0].second, std::chrono::milliseconds(50));
  EXPECT_EQ(enters_during_wait, 1u) << "the worker starts on the portal while the cache is read";
}

TEST(DialogSwitch, AnEmptyListSaysLoadingUntilThePortalAnswersEvenAfterAnEmptyCache) {
  SignedInHarness h;
  h.open_dialog("1");
  EXPECT_TRUE(dialog_messages_awaited(*h.app));
  // A page without messages is still an answer, so it ends the loading state although the list
  // stays empty.
  h.event(h.page("1", {}));
  EXPECT_FALSE(dialog_messages_awaited(*h.app)) << "the portal's empty page says the dialog is empty";
  h.step(msg::OpenDialog{"2"});
  // Here cached messages alone end the loading state; the portal has not answered for this dialog.
  h.event(h.cached("2", {5, 6}));
  EXPECT_FALSE(dialog_messages_awaited(*h.app));
}

TEST(DialogSwitch, TheOpenDialogAgainChangesNothing) {
  SignedInHarness h;
  h.open_dialog("1");
  h.type("черновик");
  h.commands->clear();
  const std::uint64_t g = h.generation.current();
  // The repeated open must change nothing at all. A raised generation would make answers already
  // under way look stale, and a reset would lose the typed text. The commands were cleared above,
  // so anything sent now would come from this step.
  h.step(msg::OpenDialog{"1"});
  EXPECT_EQ(h.generation.current(), g);
  EXPECT_TRUE(h.commands->sent.empty());
  EXPECT_EQ(h.app->composer.text(), "черновик");
}

TEST(DialogSwitch, UnsentTextIsKeptPerDialog) {
  SignedInHarness h;
  h.open_dialog("1");
  h.type("для первого");
  h.open_dialog("2");
  EXPECT_TRUE(h.app->composer.text().empty());
  h.type("для второго");
  h.open_dialog("1");
  EXPECT_EQ(h.app->composer.text(), "для первого");
  // Opening a dialog moves its text out of the map and into the composer, so it is not held twice.
  // After the three switches the map holds the text of dialog 2 only, and that of dialog 1 is
  // being edited.
  EXPECT_FALSE(h.app->unsent_texts.contains("1"));
  EXPECT_EQ(h.app->unsent_texts.at("2"), "для второго");
}

TEST(DialogSwitch, LeavingADialogDropsEverythingTiedToIt) {
  SignedInHarness h;
  h.open_dialog("1");
  h.event(h.page("1", {10}));
  // The reference is read again after the switch, so the test relies on the step changing this App
  // in place. State is written straight into it because only the reset matters here; a new field
  // that belongs to one dialog should be set and checked below as well.
  App& a = *h.app;
  a.reply_to = 10;
  a.edit_target = 10;
  a.pending_confirmation = confirm::LeaveChat{"1"};
  a.pending_delete = PendingDelete{};
  a.message_menu = {true, 10};
  a.forward.source_message = 10;
  a.forward.next_key = 4;
  a.attachments.entries.push_back(AttachmentEntry{AttachedFile{}, attachment::Sending{3}, 2});
  a.attachments.counter = 3;
  a.rename_text = "название";
  a.chat_search_open = true;
  a.chat_search.query = "поиск";
  a.pins_open = true;
  a.pins.shared_ids = {10};
  a.jump_target = JumpTarget{"w", 10};
  a.chat_info = ChatInfo{};
  a.chat_info_open = true;
  a.members.push_back(ChatMember{});
  a.member_editor.adding = true;
  a.member_editor.update_seq = 5;
  a.description_editor.editing = true;
  a.mentions.suggestions.push_back({"Анна", 7});
  a.playback = PlaybackEvent{};
  a.recording = RecordingEvent{};
  a.voice_sending = true;
  a.error_line = std::string("e");
  a.info_line = std::string("i");
  a.more_history = true;
  a.loading_older = true;
  // Opening dialog 1 may already have counted, so the check is for exactly one more stop and one
  // more recorder cancel.
  const int stops = h.media->stops;
  const int cancels = h.media->recorder_cancels;

  h.step(msg::OpenDialog{"2"});
  EXPECT_TRUE(a.messages.empty());
  EXPECT_FALSE(a.reply_to || a.edit_target || a.pending_confirmation || a.pending_delete);
  EXPECT_FALSE(a.message_menu.open);
  EXPECT_FALSE(a.forward.open());
  // Contents are reset but numbering goes on: going back to an earlier key would hand out the same
  // key twice. The update_seq of the member editor is kept at 5 in the same way.
  EXPECT_EQ(a.forward.next_key, 4u);
  EXPECT_TRUE(a.attachments.entries.empty());
  // The attachment dropped here was being sent under number 3, so the counter has to move past 3
  // and not merely keep its value.
  EXPECT_GT(a.attachments.counter, 3u);
  EXPECT_FALSE(a.rename_text || a.chat_search_open || a.pins_open || a.jump_target);
  EXPECT_TRUE(a.chat_search.query.empty());
  EXPECT_TRUE(a.pins.shared_ids.empty());
  EXPECT_FALSE(a.chat_info || a.chat_info_open);
  EXPECT_TRUE(a.members.empty());
  EXPECT_FALSE(a.member_editor.adding);
  EXPECT_EQ(a.member_editor.update_seq, 5u);
  EXPECT_FALSE(a.description_editor.editing);
  EXPECT_TRUE(a.mentions.suggestions.empty());
  EXPECT_FALSE(a.playback || a.recording || a.voice_sending);
  EXPECT_EQ(h.media->stops, stops + 1);
  EXPECT_EQ(h.media->recorder_cancels, cancels + 1);
  EXPECT_FALSE(a.error_line || a.info_line || a.more_history || a.loading_older);
}

TEST(DialogSwitch, LockedModeRefusesEverySwitch) {
  AppHarness h;
  // The lock and the dialog to open are both given before start(). The count below runs from the
  // start, so neither the opening nor the refused switch may have sent EnterDialog.
  h.init.env.lock_dialog_mode = true;
  h.init.open_dialog_id = std::string("1");
  h.start();
  h.step(msg::OpenDialog{"2"});
  EXPECT_EQ(h.app->open_dialog_id, "1");
  EXPECT_EQ(h.commands->count<cmd::EnterDialog>(), 0u);
}

TEST(FastHistory, AnswerBeforeTheWorkerConfirmsIsShown) {
  SignedInHarness h;
  h.step(msg::OpenDialog{"1"});
  // The ids come unsorted, and the list must still begin with 1. No DialogSwitched was sent, so
  // cached messages do not wait for the worker.
  AppTask t = h.event(h.cached("1", {3, 1, 2}));
  ASSERT_EQ(h.app->messages.size(), 3u);
  EXPECT_EQ(h.app->messages.front().id, 1);
  EXPECT_TRUE(h.app->dialog_open.history_applied);
  EXPECT_TRUE(testing::scrolls_to_end(t));
}

TEST(FastHistory, LateAnswerAfterTheFirstWorkerPageIsIgnored) {
  SignedInHarness h;
  h.open_dialog("1");
  h.event(h.page("1", {10, 11}));
  // The portal's page has been seen, so the cached answer is dropped whole. Merging it would put
  // id 1 in front of 10.
  h.event(h.cached("1", {1, 2, 3}));
  ASSERT_EQ(h.app->messages.size(), 2u);
  EXPECT_EQ(h.app->messages.front().id, 10);
}

TEST(FastHistory, AnswerForAnEarlierSwitchIsIgnoredEvenBackInTheSameDialog) {
  SignedInHarness h;
  h.step(msg::OpenDialog{"1"});
  // Stamped with the first of three switches. The dialog and the user match again when it arrives,
  // and only the generation, by then two higher, shows that it is old.
  DialogOpened early = h.cached("1", {1, 2});
  h.step(msg::OpenDialog{"2"});
  h.step(msg::OpenDialog{"1"});
  h.event(early);
  EXPECT_TRUE(h.app->messages.empty());
  EXPECT_FALSE(h.app->dialog_open.history_applied);
}

TEST(FastHistory, AnswerOfAnotherAccountOrASecondAnswerIsIgnored) {
  SignedInHarness h;
  h.step(msg::OpenDialog{"1"});
  DialogOpened other = h.cached("1", {1});
  other.user_id = 8;
  h.event(other);
  EXPECT_TRUE(h.app->messages.empty());
  // The refused answer for user 8 must not use up the one answer allowed, so this one still
  // applies. The next, with id 2, is then ignored because history has been applied.
  h.event(h.cached("1", {1}));
  h.event(h.cached("1", {2}));
  ASSERT_EQ(h.app->messages.size(), 1u);
  EXPECT_EQ(h.app->messages[0].id, 1);
}

TEST(FastHistory, RecordsAlreadyShownWinOverTheCachedCopies) {
  SignedInHarness h;
  h.step(msg::OpenDialog{"1"});
  // Put in directly, because a portal page would make the app ignore the cached answer altogether
  // and the merge would go untested. After it, the ids are 1, 2, 3, and index 1 must still hold
  // the fresh text.
  h.app->messages.push_back(make_message("1", 2, 2, "свежий"));
  h.event(h.cached("1", {1, 2, 3}));
  ASSERT_EQ(h.app->messages.size(), 3u);
  EXPECT_EQ(h.app->messages[1].text, "свежий");
}

TEST(WorkerPages, StaleOrForeignPagesAreDropped) {
  SignedInHarness h;
  h.step(msg::OpenDialog{"1"});
  h.event(h.page("1", {5}));  // switch not yet confirmed
  EXPECT_TRUE(h.app->messages.empty());
  // A confirmation of the previous generation does not open the gate, even with the right dialog
  // id. The page after it is dropped, and only the confirmation with the current generation lets
  // pages of dialog 1 in.
  h.event(ev::DialogSwitched{"1", h.generation.current() - 1});  // an older switch
  h.event(h.page("1", {5}));
  EXPECT_TRUE(h.app->messages.empty());
  h.event(ev::DialogSwitched{"1", h.generation.current()});
  h.event(h.page("2", {5}));
  EXPECT_TRUE(h.app->messages.empty());
  h.event(h.page("1", {5}));
  EXPECT_EQ(h.app->messages.size(), 1u);
}

TEST(WorkerPages, ConfirmedSwitchAsksForPins) {
  SignedInHarness h;
  h.open_dialog("chat3");
  const auto pins = h.commands->of<cmd::LoadPins>();
  ASSERT_EQ(pins.size(), 1u);
  // The request carries the generation of the switch and the signed-in user, 7.
  EXPECT_EQ(pins[0], (cmd::LoadPins{"chat3", h.generation.current(), 7}));
}

TEST(WorkerPages, FirstPageOfFiftySetsMoreHistoryFortyNineKeepsTheCachedValue) {
  // Fifty messages make a full page, which means that older ones may exist. With 49 the flag is
  // left as it was, and that is false in a newly opened dialog.
  for (int n : {49, 50}) {
    SignedInHarness h;
    h.open_dialog("1");
    std::vector<std::int64_t> ids;
    for (int i = 1; i <= n; ++i) ids.push_back(100 + i);
    h.event(h.page("1", ids));
    EXPECT_EQ(h.app->more_history, n == 50) << n;
    EXPECT_TRUE(h.app->dialog_open.fresh_page_seen);
  }
}

TEST(WorkerPages, OwnNewMessageSnapsToTheBottomOthersDoNot) {
  SignedInHarness h;
  h.open_dialog("1");
  h.event(h.page("1", {10}));
  EXPECT_FALSE(testing::scrolls_to_end(h.event(h.page("1", {11}, 2))));
  EXPECT_TRUE(testing::scrolls_to_end(h.event(h.page("1", {12}, 7))));
  // A system message does not count as the user's own even when its author is 7, so the view stays
  // where it is.
  ev::MessagesMerged system = h.page("1", {13}, 7);
  system.messages[0].system = true;
  EXPECT_FALSE(testing::scrolls_to_end(h.event(system)));
}

// One message as it is stored and as it arrives again, with the edited flag expected after the
// merge.
struct EditedCase {
  const char* name;
  bool stored_edited;
  bool stored_deleted;
  std::string stored_text;
  bool incoming_edited;
  bool incoming_deleted;
  std::string incoming_text;
  bool expected;
};

TEST(MergeMessages, EditedFlagIsStickyUnlessDeleted) {
  // The cases fix an order of rules. Deletion on either side clears the flag; otherwise a flag on
  // either side sets it; otherwise a change between two non-empty texts sets it. So "a" to "b"
  // counts as an edit, while "" to "b" and "a" to "" do not.
  const std::vector<EditedCase> cases = {
      {"portal says edited", false, false, "a", true, false, "a", true},
      {"seen edited, later page omits the flag", true, false, "a", false, false, "a", true},
      {"deleted clears it", true, false, "a", true, true, "", false},
      {"text changed from a non-empty text", false, false, "a", false, false, "b", true},
      {"text appears where there was none", false, false, "", false, false, "b", false},
      {"text vanishes", false, false, "a", false, false, "", false},
      {"same text", false, false, "a", false, false, "a", false},
      {"stored deleted, incoming plain", false, true, "a", false, false, "b", false},
  };
  for (const EditedCase& c : cases) {
    SignedInHarness h;
    h.open_dialog("1");
    ChatMessage stored = make_message("1", 5, 2, c.stored_text);
    stored.edited = c.stored_edited;
    stored.deleted = c.stored_deleted;
    // Written past the merge, so the stored flags are exactly those of the case.
    h.app->messages = {stored};
    ChatMessage in = make_message("1", 5, 2, c.incoming_text);
    in.edited = c.incoming_edited;
    in.deleted = c.incoming_deleted;
    h.event(ev::MessagesMerged{"1", {in}, {}});
    ASSERT_EQ(h.app->messages.size(), 1u) << c.name;
    EXPECT_EQ(h.app->messages[0].edited, c.expected) << c.name;
  }
}

TEST(MergeMessages, EditedSurvivesALaterPageWithoutTheFlag) {
  SignedInHarness h;
  h.open_dialog("1");
  h.event(h.page("1", {5}));
  ev::MessagesMerged edited = h.page("1", {5});
  edited.messages[0].edited = true;
  h.event(edited);
  h.event(h.page("1", {5}));
  EXPECT_TRUE(h.app->messages[0].edited);
}

TEST(MergeMessages, NewDeletedRecordIsNotEditedAndListStaysSorted) {
  SignedInHarness h;
  h.open_dialog("1");
  // Index 1 is id 10, which sorting moves to the front. It has no stored copy to compare with, and
  // deletion must clear the edited flag for such a new record too.
  ev::MessagesMerged p = h.page("1", {30, 10, 20});
  p.messages[1].edited = true;
  p.messages[1].deleted = true;
  h.event(p);
  ASSERT_EQ(h.app->messages.size(), 3u);
  EXPECT_EQ(h.app->messages[0].id, 10);
  EXPECT_FALSE(h.app->messages[0].edited);
}

TEST(SortMessages, LongListsAreSortedStably) {
  std::vector<ChatMessage> list;
  // Ids run down from 30 to 1 and the texts up from 0, so id 5 gets the text "25". The second 5 is
  // appended last and must stay behind it. A short list could pass by luck, since unstable sorts
  // often use insertion sort for a few elements.
  for (int i = 0; i < 30; ++i) list.push_back(make_message("1", 30 - i, 2, std::to_string(i)));
  list.push_back(make_message("1", 5, 2, "second five"));
  sort_messages_by_id(list);
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].id, list[i].id);
  const auto five = std::find_if(list.begin(), list.end(), [](const ChatMessage& m) { return m.id == 5; });
  EXPECT_EQ(five->text, "25");
  EXPECT_EQ((five + 1)->text, "second five");
}

TEST(WorkerPages, RemovedAndReadersNeedTheConfirmedSwitch) {
  SignedInHarness h;
  h.open_dialog("1");
  h.event(h.page("1", {1, 2, 3}));
  h.event(ev::MessagesRemoved{"1", {2}});
  ASSERT_EQ(h.app->messages.size(), 2u);
  EXPECT_EQ(h.app->messages[1].id, 3);
  h.event(ev::ReadersLoaded{"1", {ReaderEntry{2, "Пётр", 3}}});
  EXPECT_EQ(h.app->readers.size(), 1u);
  // This empty list belongs to another dialog; if it were applied, the one reader would disappear.
  h.event(ev::ReadersLoaded{"2", {}});
  EXPECT_EQ(h.app->readers.size(), 1u);
}

TEST(OlderHistory, RequestedOnceForTheOldestLoadedMessage) {
  SignedInHarness h;
  h.open_dialog("1");
  h.event(h.page("1", {40, 41}));
  h.step(msg::LoadOlderMessages{});
  // The first request is still running, so a second one for the same message must not go out.
  h.step(msg::LoadOlderMessages{});
  const auto asks = h.commands->of<cmd::LoadOlderHistory>();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0], (cmd::LoadOlderHistory{"1", 40}));
  h.event(ev::OlderPageLoaded{"1", {make_message("1", 39, 2, "старое")}, {make_user(2, "Пётр")}, false});
  EXPECT_FALSE(h.app->loading_older);
  EXPECT_FALSE(h.app->more_history);
  EXPECT_EQ(h.app->messages.front().id, 39);
  EXPECT_EQ(h.app->users.at(2).name, "Пётр");
}

TEST(OlderHistory, OldestIdOneEndsHistoryWithoutARequest) {
  SignedInHarness h;
  h.open_dialog("1");
  h.event(h.page("1", {1, 2}));
  // Raised by hand so that the check can see it fall. With id 1 as the oldest there is no smaller
  // id to ask for, so the step ends the history without a request.
  h.app->more_history = true;
  h.step(msg::LoadOlderMessages{});
  EXPECT_FALSE(h.app->more_history);
  EXPECT_EQ(h.commands->count<cmd::LoadOlderHistory>(), 0u);
}

TEST(OlderHistory, PendingRecordsAreNotTheOldestMessage) {
  // A pending record has a negative id and would win a plain minimum, -5 against 8. It has to be
  // skipped, and a list with nothing else has no oldest message.
  std::vector<ChatMessage> list = {make_message("1", -5, 7, "p"), make_message("1", 8, 2, "a")};
  EXPECT_EQ(oldest_message_id(list), 8);
  EXPECT_EQ(oldest_message_id({make_message("1", -5, 7, "p")}), std::nullopt);
}

TEST(DialogScroll, ANewDialogStartsAtItsEndAndItsFirstPageLandsThere) {
  SignedInHarness h;
  EXPECT_TRUE(testing::scrolls_to_end(h.step(msg::OpenDialog{"1"})));
  h.event(ev::DialogSwitched{"1", h.generation.current()});
  // The author is somebody else, so it is being the first page that scrolls to the end. The next
  // page has the same author and must not.
  EXPECT_TRUE(testing::scrolls_to_end(h.event(ev::MessagesMerged{"1", {make_message("1", 5, 2, "а")}, {}})));
  EXPECT_FALSE(testing::scrolls_to_end(h.event(ev::MessagesMerged{"1", {make_message("1", 6, 2, "б")}, {}})))
      << "later pages from others leave the view where the user keeps it";
}

TEST(JumpScroll, CentresTheMessagesRowByItsKey) {
  // The list builds only the rows near the view, so the jump names the row instead of asking for its
  // bounds; the toolkit centres it and keeps it there until the user scrolls.
  AppTask t = jump_scroll_task(1584);
  ASSERT_EQ(t.effects.size(), 1u);
  const auto& s = std::get<AppTask::ScrollToRow>(t.effects[0]);
  EXPECT_EQ(s.id, "message-scroll");
  EXPECT_EQ(s.row, 1584u);
}

}  // namespace
}  // namespace qov
