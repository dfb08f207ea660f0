/*
 * Covers what can be done with a message in an open chat: deleting, reacting, pinning, searching,
 * jumping to it, and the read-all confirmation. Actions that need consent first store a pending
 * confirmation, and only confirming exactly what was shown sends the command. Deletes, pins and
 * loaded contexts carry the generation, which changes with each dialog switch, so something left
 * from an earlier visit is recognised even when the dialog id is the same. The tests drive this
 * with step() and event() and count the commands.
 */
#include <gtest/gtest.h>

#include "actions_fixture.hpp"
#include "app/message_actions.hpp"
#include "app/rules.hpp"

namespace qov {
namespace {

using testing::ActionsHarness;
using testing::make_message;

const ChatMessage& record(const ActionsHarness& h, std::int64_t id) {
  for (const ChatMessage& m : h.app->messages) {
    if (m.id == id) return m;
  }
  // The function returns a reference, so a missing record needs an object that outlives the call.
  // ADD_FAILURE marks the test as failed but does not stop it.
  static const ChatMessage none;
  ADD_FAILURE() << "no record " << id;
  return none;
}

TEST(DeleteRules, OnlyAnOwnSettledLiveMessageOfTheOpenDialogOffersDelete) {
  ActionsHarness h;
  struct Case {
    const char* name;
    ChatMessage message;
    bool offered;
  };
  ChatMessage system = make_message("chat3", 102, 7, "x");
  system.system = true;
  ChatMessage deleted = make_message("chat3", 103, 7, "x");
  deleted.deleted = true;
  // The session belongs to user 7 in chat3. Apart from the first, each row departs from that valid
  // case in one respect.
  const Case cases[] = {
      {"own", make_message("chat3", 101, 7, "моё"), true},
      {"system", system, false},
      {"deleted", deleted, false},
      {"another user's", make_message("chat3", 100, 2, "x"), false},
      {"pending (negative id)", make_message("chat3", -5, 7, "x"), false},
      {"other dialog", make_message("chat9", 104, 7, "x"), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(delete_request_for(*h.app, c.message).has_value(), c.offered) << c.name;

  h.app->chat_info = ChatInfo{};
  h.app->chat_info->read_only = true;
  EXPECT_FALSE(delete_request_for(*h.app, record(h, 101))) << "read-only chat";
  // The read-only information is removed first, so the refusal below can only come from the locked
  // mode.
  h.app->chat_info.reset();
  h.app->lock_dialog_mode = true;
  EXPECT_FALSE(delete_request_for(*h.app, record(h, 101))) << "locked mode";
}

TEST(DeleteRoad, ConfirmedDeleteRunsAloneAndMarksTheRecordDeleted) {
  ActionsHarness h;
  const DeleteRequest r = *delete_request_for(*h.app, record(h, 101));
  EXPECT_EQ(r, (DeleteRequest{"chat3", "s-1", 7, h.generation.current(), 101}));
  h.step(msg::ToggleMessageMenu{101});
  h.step(msg::AskDeleteMessage{r});
  ASSERT_TRUE(h.app->pending_confirmation);
  EXPECT_FALSE(h.app->message_menu.open);
  // Kept as a copy because confirming clears the app's own one. The request id inside was set when
  // the question was asked and ties the later result to this confirmation.
  const PendingConfirmation shown = *h.app->pending_confirmation;
  const std::string request_id = std::get<confirm::DeleteMessage>(shown).request_id;

  h.step(msg::ConfirmPending{shown});
  ASSERT_EQ(h.commands->count<cmd::DeleteMessage>(), 1u);
  EXPECT_EQ(h.commands->of<cmd::DeleteMessage>()[0],
            (cmd::DeleteMessage{"chat3", "s-1", 7, r.generation, 101, request_id}));
  EXPECT_FALSE(h.app->pending_confirmation);
  // One delete at a time: while it runs no message offers the action.
  EXPECT_FALSE(delete_request_for(*h.app, record(h, 101)));

  // All fields fit except the request id, which shows that dialog, user and message id alone are
  // not enough to end a delete.
  ev::DeleteResult result{"chat3", "s-1", 7, r.generation, 101, "another-request", std::nullopt};
  h.event(result);
  EXPECT_TRUE(h.app->pending_delete) << "a result of another confirmation must not end this delete";
  result.request_id = request_id;
  h.event(result);
  EXPECT_FALSE(h.app->pending_delete);
  // The record stays in the list with its text replaced, so the message keeps its place.
  EXPECT_TRUE(record(h, 101).deleted);
  EXPECT_EQ(record(h, 101).text, "Это сообщение было удалено");
}

TEST(DeleteRoad, RequestFromBeforeASwitchIsRefusedEvenBackInTheSameDialog) {
  ActionsHarness h;
  const DeleteRequest old = *delete_request_for(*h.app, record(h, 101));
  h.step(msg::AskDeleteMessage{old});
  const PendingConfirmation shown = *h.app->pending_confirmation;

  h.open_dialog("chat9");
  h.open_dialog("chat3");
  h.event(ev::MessagesMerged{"chat3", {make_message("chat3", 101, 7, "моё")}, {}});
  // A fresh request for the same message is allowed, so the old one is refused only because its
  // generation has passed.
  ASSERT_TRUE(delete_request_for(*h.app, record(h, 101)));
  EXPECT_FALSE(is_delete_request_current(*h.app, old));

  h.step(msg::AskDeleteMessage{old});
  EXPECT_FALSE(h.app->pending_confirmation) << "asked with a request of the earlier switch";
  // The question was cleared by the switch, so a click on a dialog that was still on screen must
  // not delete anything.
  h.step(msg::ConfirmPending{shown});
  EXPECT_EQ(h.commands->count<cmd::DeleteMessage>(), 0u) << "confirmed a question the switch cleared";
}

TEST(DeleteRoad, RefusedHandOverSaysSoAndLeavesNoDeleteInFlight) {
  ActionsHarness h;
  h.step(msg::AskDeleteMessage{*delete_request_for(*h.app, record(h, 101))});
  // Set only after the question was asked, so that the hand-over to the worker is the one step
  // that fails. A delete left pending here would block every later one, since no result would
  // arrive.
  h.commands->fail = true;
  h.step(msg::ConfirmPending{*h.app->pending_confirmation});
  EXPECT_EQ(h.error(), "Не удалось отправить запрос удаления");
  EXPECT_FALSE(h.app->pending_delete);
}

TEST(Reactions, TwoClicksBeforeTheSyncBothAdd) {
  ActionsHarness h;
  h.step(msg::ToggleMessageMenu{100});
  h.step(msg::ToggleReaction{"like", 100});
  EXPECT_FALSE(h.app->message_menu.open);
  // The message has not yet been updated from the server, so the first click must not turn the
  // second into a removal.
  h.step(msg::ToggleReactionChip{"like", 100});
  const auto sent = h.commands->of<cmd::SetReaction>();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].add);
  EXPECT_TRUE(sent[1].add);
}

TEST(Pins, PinningWhatIsPinnedOrUnpinningWhatIsNotSendsNothing) {
  ActionsHarness h;
  const std::uint64_t g = h.generation.current();
  h.event(ev::PinsLoaded{"chat3", g, 7, {100}, {}, std::nullopt, false});
  // The last flag is the wanted state. 100 is already pinned and 101 is not, so these two ask for
  // what is already true, and the two after them ask for a real change.
  h.step(msg::PinMessage{100, false, true});
  h.step(msg::PinMessage{101, true, false});
  EXPECT_EQ(h.commands->count<cmd::SetMessagePin>(), 0u);
  h.step(msg::PinMessage{100, false, false});
  h.step(msg::PinMessage{101, true, true});
  EXPECT_EQ(h.commands->count<cmd::SetMessagePin>(), 2u);
}

TEST(ChatSearch, ShortQueryClearsAndAnOvertakenAnswerIsDropped) {
  ActionsHarness h;
  h.step(msg::ToggleChatSearch{});
  h.step(msg::ChatSearchChanged{"ab"});
  h.step(msg::ChatSearchChanged{"abc"});
  EXPECT_EQ(h.commands->count<cmd::SearchInChat>(), 2u);
  // The box already holds "abc", so the answer for "ab" is dropped and the search goes on running.
  h.event(ev::ChatSearchResult{"chat3", "ab", {make_message("chat3", 100, 2, "ab")}, {}, std::nullopt});
  EXPECT_TRUE(h.app->chat_search.results.empty());
  EXPECT_TRUE(h.app->chat_search_running);
  h.event(ev::ChatSearchResult{"chat3", "abc", {make_message("chat3", 100, 2, "abc")}, {}, std::nullopt});
  EXPECT_EQ(h.app->chat_search.results.size(), 1u);
  EXPECT_FALSE(h.app->chat_search_running);

  h.commands->clear();
  h.step(msg::ChatSearchChanged{"ж"});  // one character, two bytes
  EXPECT_EQ(h.commands->count<cmd::SearchInChat>(), 0u);
  EXPECT_TRUE(h.app->chat_search.results.empty());
}

TEST(Jump, OnlyToAMessageThePinsOrTheSearchShow) {
  ActionsHarness h;
  // Message 100 is in the chat, but neither pins nor search results show it yet, so the jump is
  // refused.
  h.step(msg::JumpToMessage{100});
  EXPECT_EQ(h.commands->count<cmd::LoadMessageContext>(), 0u);
  h.step(msg::TogglePins{});
  h.event(ev::PinsLoaded{"chat3", h.generation.current(), 7, {100}, {}, std::nullopt, false});
  // The pins are open now, but 55 is not among them.
  h.step(msg::JumpToMessage{55});
  EXPECT_EQ(h.commands->count<cmd::LoadMessageContext>(), 0u);
  h.step(msg::JumpToMessage{100});
  EXPECT_EQ(h.commands->count<cmd::LoadMessageContext>(), 1u);
  EXPECT_FALSE(h.app->pins_open);
}

// The context page replaces the list; a send still under way keeps its record, so its failure
// still gives the typed text back.
TEST(Jump, ContextPageKeepsAPendingSendWhoseFailureRestoresTheText) {
  ActionsHarness h;
  h.type("не потеряй меня");
  h.step(msg::SendPressed{});
  const cmd::SendMessage send = h.commands->of<cmd::SendMessage>().at(0);

  h.step(msg::ToggleChatSearch{});
  h.step(msg::ChatSearchChanged{"пр"});
  // Message 50 is not in the loaded list. This search result is what makes it a permitted jump
  // target.
  h.event(ev::ChatSearchResult{"chat3", "пр", {make_message("chat3", 50, 2, "прошлое")}, {}, std::nullopt});
  h.step(msg::JumpToMessage{50});
  ChatMessage edited_before = make_message("chat3", 100, 2, "привет");
  AppTask t = h.event(ev::MessageContextLoaded{
      "chat3",
      h.generation.current(),
      7,
      {make_message("chat3", 51, 2, "после"), make_message("chat3", 50, 2, "прошлое"), edited_before},
      {},
      50});
  ASSERT_TRUE(h.app->jump_target);
  EXPECT_EQ(h.app->jump_target->message_id, 50);
  EXPECT_FALSE(t.empty()) << "the jump scrolls to the target row";
  // The page brings 3 messages and the unsent one is kept, which makes 4.
  ASSERT_EQ(h.app->messages.size(), 4u);
  // A message being sent has the negative of its local id until the server gives it a real one. It
  // stays at the front, ahead of the page, where 50 now comes before 51 although it arrived after
  // it.
  EXPECT_EQ(h.app->messages[0].id, -send.local_id);
  EXPECT_EQ(h.app->messages[1].id, 50);
  EXPECT_TRUE(h.app->more_history);

  // The failure is matched to the kept record by its ids. Had the page dropped that record, the
  // typed text would be lost.
  h.event(ev::SendResult{std::nullopt, send.uuid, "chat3", "нет сети", "s-1", 7, send.local_id});
  EXPECT_EQ(h.app->composer.text(), "не потеряй меня");
  EXPECT_EQ(h.error(), "Сообщение не отправлено: нет сети");
}

TEST(Jump, ContextOfAnEarlierSwitchIsDropped) {
  ActionsHarness h;
  const std::uint64_t old = h.generation.current();
  h.open_dialog("chat9");
  h.open_dialog("chat3");
  h.event(ev::MessageContextLoaded{"chat3", old, 7, {make_message("chat3", 1, 2, "x")}, {}, 1});
  EXPECT_FALSE(h.app->jump_target);
  // A late failure is dropped like a late success, so no error about an abandoned jump appears in
  // the reopened chat.
  h.event(ev::MessageContextFailed{"chat3", old, 7});
  EXPECT_EQ(h.error(), "");
}

TEST(Confirmations, ReadAllIsRefusedInLockedModeAndStartsOtherwise) {
  ActionsHarness h;
  h.app->read_all_candidates = {"chat3", "2"};
  // The pending question is set directly, because ConfirmPending acts only on a question that is
  // actually open.
  h.app->pending_confirmation = confirm::ReadAll{};
  h.step(msg::ConfirmPending{confirm::ReadAll{}});
  EXPECT_EQ(h.commands->count<cmd::ReadAll>(), 1u);
  // The total is the number of candidates, so two unread dialogs start the progress at 0 of 2.
  EXPECT_EQ(h.app->read_all, (ReadAllProgress{true, 0, 2}));
  EXPECT_EQ(h.info(), "Прочитать всё: начинаю...");

  h.app->lock_dialog_mode = true;
  h.app->pending_confirmation = confirm::ReadAll{};
  h.step(msg::ConfirmPending{confirm::ReadAll{}});
  // Still 1 from the first half: the locked mode is checked at confirmation, even for a question
  // that was already open.
  EXPECT_EQ(h.commands->count<cmd::ReadAll>(), 1u);
  EXPECT_EQ(h.error(), "Массовые действия запрещены в режиме --lock-dialog");
}

}  // namespace
}  // namespace qov
