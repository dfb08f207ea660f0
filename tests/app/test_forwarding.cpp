/*
 * Checks forwarding a message from opening the dialog to the worker's result, along with the
 * recipient search and the candidate lists. Each send or search is a command with a request_key,
 * and its answer is accepted only if it brings back a key that is still awaited. Leaving the chat
 * closes the forward dialog but keeps the key of a running forward among the detached keys, so its
 * outcome can still be reported once. The candidate tests call the list functions directly,
 * without a harness.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "actions_fixture.hpp"
#include "app/forwarding.hpp"

namespace qov {
namespace {

using testing::ActionsHarness;
using testing::make_chat;
using testing::make_user;

// The constructor opens the dialog for message 100, so a test starts with forwarding already open.
// Tests that need it closed at first use ActionsHarness instead.
struct ForwardHarness : ActionsHarness {
  ForwardHarness() { step(msg::ForwardOpen{100}); }
  cmd::ForwardMessage pick_and_send(const std::string& dialog_id) {
    step(msg::ForwardPickRecipient{dialog_id});
    step(msg::ForwardSend{});
    const auto sent = commands->of<cmd::ForwardMessage>();
    EXPECT_FALSE(sent.empty());
    // back() on an empty vector is undefined, so a missing command yields a default value after
    // the failed expectation above. Callers need the returned request_key to build the matching
    // answer.
    return sent.empty() ? cmd::ForwardMessage{} : sent.back();
  }
};

TEST(ForwardSend, AForwardInFlightStillReportsItsResultAfterTheDialogIsLeft) {
  // Each way of leaving runs with a success and with a failure, on a fresh harness each time: 2 x
  // 2 = 4 runs.
  struct Leave {
    const char* name;
    void (*run)(ForwardHarness&);
  };
  const Leave leaves[] = {
      {"balloon click",
       [](ForwardHarness& h) {
         h.event(ev::NotificationPrefsLoaded{std::nullopt, NotificationPrefs{true, true, false}});
         NotificationClick c;
         c.dialog_id = "chat9";
         // The deadline is taken from the harness clock, not the real one, so the click is still
         // 60 seconds from expiry however slowly the test runs.
         c.deadline = h.clock.monotonic() + std::chrono::seconds(60);
         const auto shown = std::make_shared<BalloonToken>();  // the balloon is still the newest
         c.token = shown;
         c.consumed = std::make_shared<std::atomic<bool>>(false);
         c.own_user_id = 7;
         h.event(ev::NotificationClicked{c});
         EXPECT_EQ(h.app->open_dialog_id, "chat9");
       }},
      {"another chat picked", [](ForwardHarness& h) { h.step(msg::OpenDialog{"chat9"}); }},
  };
  for (const Leave& leave : leaves) {
    for (const bool success : {true, false}) {
      SCOPED_TRACE(std::string(leave.name) + (success ? ", sent" : ", failed"));
      ForwardHarness h;
      const cmd::ForwardMessage sent = h.pick_and_send("2");
      leave.run(h);
      EXPECT_FALSE(h.app->forward.open());
      const std::string text = success ? "Сообщение переслано" : "Не удалось переслать: нет связи";
      h.event(ev::ForwardResult{text, sent.request_key, success});
      EXPECT_EQ(success ? h.info() : h.error(), text);
      EXPECT_FALSE(h.app->forward.open());
      // Both lines are emptied first, otherwise the text of the first result would hide whether
      // the repeated one was shown again.
      h.app->info_line.reset();
      h.app->error_line.reset();
      h.event(ev::ForwardResult{"Сообщение переслано", sent.request_key, true});
      EXPECT_EQ(h.info() + h.error(), "") << "one result is shown once";
    }
  }
}

TEST(ForwardSend, EachOfTwoDetachedForwardsReportsItsResult) {
  ForwardHarness h;
  const cmd::ForwardMessage first = h.pick_and_send("2");
  h.step(msg::OpenDialog{"chat9"});
  h.open_dialog("chat3");
  // Reopening chat3 needs message 100 delivered again before ForwardOpen can find it.
  h.event(ev::MessagesMerged{"chat3", {testing::make_message("chat3", 100, 2, "привет")}, {}});
  h.step(msg::ForwardOpen{100});
  const cmd::ForwardMessage second = h.pick_and_send("chat9");
  ASSERT_NE(first.request_key, second.request_key);
  // Leaving a second time detaches the second forward too, so two keys wait at once and the
  // results below arrive for a closed dialog.
  h.step(msg::OpenDialog{"chat9"});
  h.event(ev::ForwardResult{"Не удалось переслать: нет связи", first.request_key, false});
  EXPECT_EQ(h.error(), "Не удалось переслать: нет связи") << "the first is not dropped by the second";
  h.event(ev::ForwardResult{"Сообщение переслано", second.request_key, true});
  EXPECT_EQ(h.info(), "Сообщение переслано");
  // Each result takes its own key out, so nothing is left waiting after both.
  EXPECT_TRUE(h.app->forward.detached_keys.empty());
}

TEST(ForwardSend, AResultOfTheSessionThatEndedIsNotShown) {
  ForwardHarness h;
  const cmd::ForwardMessage sent = h.pick_and_send("2");
  // Logging out ends the session that sent the forward, so even a matching key must not bring up a
  // message on the next screen.
  h.step(msg::LogoutPressed{});
  h.event(ev::ForwardResult{"Сообщение переслано", sent.request_key, true});
  EXPECT_EQ(h.info(), "");
}

TEST(ForwardOpen, StaysClosedForADeletedMessageIdZeroOrLockedMode) {
  ActionsHarness h;
  h.app->messages[0].deleted = true;
  h.step(msg::ForwardOpen{100});
  h.step(msg::ForwardOpen{0});
  EXPECT_FALSE(h.app->forward.open());
  h.app->lock_dialog_mode = true;
  // Message 101 is not deleted, so only the locked mode can be what keeps the dialog closed here.
  h.step(msg::ForwardOpen{101});
  EXPECT_FALSE(h.app->forward.open());
}

TEST(ForwardSend, AResultWithAnOlderKeyIsIgnored) {
  ForwardHarness h;
  const cmd::ForwardMessage first = h.pick_and_send("chat9");
  EXPECT_EQ(first.source_dialog_id, "chat3");
  EXPECT_EQ(first.message_id, 100);
  EXPECT_EQ(first.session_user_id, 7);
  h.event(ev::ForwardResult{"Не удалось переслать: нет прав", first.request_key, false});
  EXPECT_EQ(h.app->forward.forward_error, "Не удалось переслать: нет прав");
  // The failure left the dialog open with its recipient still chosen, so a second send works
  // without picking again and gets a new key.
  h.step(msg::ForwardSend{});
  const cmd::ForwardMessage second = h.commands->of<cmd::ForwardMessage>().back();
  EXPECT_GT(second.request_key, first.request_key) << "keys only grow";

  // This success belongs to the first key. Accepting it would close the dialog and report a
  // forward whose real outcome is still unknown.
  h.event(ev::ForwardResult{"Сообщение переслано", first.request_key, true});
  EXPECT_TRUE(h.app->forward.sending) << "the answer of the earlier forward";
  EXPECT_EQ(h.info(), "");
  h.step(msg::ForwardClose{});
  EXPECT_TRUE(h.app->forward.open()) << "no closing while a forward is in flight";
  h.event(ev::ForwardResult{"Сообщение переслано", second.request_key, true});
  EXPECT_FALSE(h.app->forward.open());
  EXPECT_EQ(h.info(), "Сообщение переслано");

  // Keys keep growing across dialogs.
  h.step(msg::ForwardOpen{101});
  const cmd::ForwardMessage third = h.pick_and_send("chat9");
  EXPECT_GT(third.request_key, second.request_key);
}

TEST(ForwardSearch, RefusesShortTextsAndRunsTheSameSearchOnce) {
  ForwardHarness h;
  // Length is counted in characters after trimming. The Cyrillic letter takes two bytes in UTF-8
  // and the second text has spaces around it, yet both count as one character and are refused.
  for (const char* text : {"а", "  б  "}) {
    h.step(msg::ForwardSearchChanged{text});
    h.step(msg::ForwardSearch{});
    EXPECT_EQ(h.app->forward.search_error, "Введите минимум 2 символа") << text;
  }
  h.step(msg::ForwardSearchChanged{" Ив "});
  h.step(msg::ForwardSearch{});
  // The query is unchanged since the previous press, so no second command goes out.
  h.step(msg::ForwardSearch{});
  const auto sent = h.commands->of<cmd::SearchForwardTargets>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "Ив");
}

TEST(ForwardSearch, AnAnswerToAnEarlierSearchIsDropped) {
  ForwardHarness h;
  h.step(msg::ForwardSearchChanged{"Ив"});
  h.step(msg::ForwardSearch{});
  const cmd::SearchForwardTargets first = h.commands->of<cmd::SearchForwardTargets>().back();
  h.step(msg::ForwardSearchChanged{"Иван"});
  h.step(msg::ForwardSearch{});
  // The answer to "Ив" arrives after "Иван" was searched. Its key is the older one, so its users
  // must not appear under the new query.
  h.event(ev::ForwardCandidates{"Ив", {make_user(5, "Ивлев")}, std::nullopt, first.request_key});
  EXPECT_TRUE(h.app->forward.found_users.empty());
  const cmd::SearchForwardTargets second = h.commands->of<cmd::SearchForwardTargets>().back();
  // Three users come in: id 5 twice and id 0 once. One entry is left.
  h.event(ev::ForwardCandidates{"Иван",
                                {make_user(5, "Иван"), make_user(5, "Иван"), make_user(0, "x")},
                                std::nullopt,
                                second.request_key});
  EXPECT_EQ(h.app->forward.found_users.size(), 1u) << "deduplicated, without id 0";
}

TEST(ForwardSearch, AGoneWorkerEndsTheSearchWithItsText) {
  ForwardHarness h;
  // With fail set, the command cannot be handed over. No answer will ever come, so the search has
  // to end at once instead of staying pending.
  h.commands->fail = true;
  h.step(msg::ForwardSearchChanged{"Иван"});
  h.step(msg::ForwardSearch{});
  EXPECT_EQ(h.app->forward.search_error, "Поиск недоступен");
  EXPECT_FALSE(h.app->forward.pending_search);
}

TEST(ForwardCandidates, AnEmployeeWithAListedDialogAppearsOnceAsAChat) {
  const std::vector<Chat> chats = {make_chat("5"), make_chat("chat3")};
  const auto chat_list = forward_chat_candidates(chats, "");
  // Of these three, 5 is dropped because dialog "5" is already among the chats, and 7 because it
  // is the own user id passed below. 6 stays, and its blank name is replaced by one built from the
  // id.
  const std::vector<User> found = {make_user(5, "Иван"), make_user(6, "  "), make_user(7, "Я")};
  const auto users = forward_user_candidates(found, 7, chat_list);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0], (ForwardCandidate{"6", "Сотрудник 6", true}));
}

TEST(ForwardCandidates, AFilterMatchingAHundredChatsShowsTheFirstForty) {
  std::vector<Chat> chats;
  for (int i = 0; i < 100; ++i) {
    Chat c = make_chat("chat" + std::to_string(i));
    c.title = "Отдел " + std::to_string(i);
    chats.push_back(c);
  }
  chats.push_back(make_chat("chat0"));  // a repeated dialog id
  chats[5].title = " ";
  // The filter is trimmed and ignores case, Cyrillic included, so " ОТДЕЛ " matches "Отдел 0". 99
  // titles match, and the list stops at 40.
  const auto list = forward_chat_candidates(chats, " ОТДЕЛ ");
  ASSERT_EQ(list.size(), 40u);
  EXPECT_EQ(list[0].dialog_id, "chat0");
  EXPECT_EQ(list[5].dialog_id, "chat6") << "chat5 has a blank title, which the filter does not match";
  // With an empty filter chat5 keeps its place at index 5 and gets a title made from its dialog
  // id. Above, with the filter on, chat6 moved up into that index.
  EXPECT_EQ(forward_chat_candidates(chats, "")[5].title, "Диалог chat5");
}

TEST(ForwardPick, ARecipientTheFilterNoLongerShowsIsRefused) {
  ForwardHarness h;
  // The filter leaves "Проект" (chat3) in the list and hides chat9. A pick is checked against what
  // is listed now, so an id from an outdated row is refused.
  h.step(msg::ForwardFilterChanged{"проект"});
  h.step(msg::ForwardPickRecipient{"chat9"});
  EXPECT_EQ(h.app->forward.forward_error, "Получатель недоступен: обновите список или поиск");
  EXPECT_FALSE(h.app->forward.recipient);
  h.step(msg::ForwardPickRecipient{"chat3"});
  ASSERT_TRUE(h.app->forward.recipient);
  EXPECT_EQ(h.app->forward.recipient->title, "Проект");
}

}  // namespace
}  // namespace qov
