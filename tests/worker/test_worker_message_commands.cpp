// Send, edit, delete, react, forward and typing: one portal call, one result, the stamps echoed.
#include <gtest/gtest.h>

#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "support/worker_harness.hpp"
#include "worker/message_commands.hpp"

namespace qov::test {
namespace {

using Names = std::vector<std::string>;
using std::chrono::seconds;

// Author of the messages that the signed-in user sends in these tests.
constexpr std::int64_t kOwn = WorkerHarness::kUserId;

// Every test begins signed in, with chat5 open and message 100 loaded. `generation` and `stamp`
// are the values a command must carry to be taken as coming from this dialog entry and this
// session; tests alter them to provoke a refusal.
struct MessageCommands : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.portal.ok());
    h.script_user();
    // Two rows, so that chat6 is a known chat that is not open: the target for forwards and the
    // wrong dialog for deletes.
    h.portal.script(
        "im.recent.list",
        ScriptedReply::result(recent_list_json({{"chat5", "Команда", 5}, {"chat6", "Склад", 6}})));
    h.quiet_portal();
    h.portal.set_method_reply("im.dialog.get",
                              ScriptedReply::result(dialog_info_json("chat5", 5, "chat", "Команда")));
    h.portal.script(
        "im.v2.Chat.Message.list",
        ScriptedReply::result(message_page_json({{100, 5, "привет", WorkerHarness::kStartMs, 5}})));
    h.start(h.tokens());
    // Bumped once and kept, because the entry and the later delete and forward commands must name
    // the same generation.
    generation = h.generation.bump();
    h.dispatch(cmd::EnterDialog{"chat5", generation});
    // Taken after the start, since the stamp describes the session that the start set up.
    stamp = h.stamp();
    h.events();
    // Last step on purpose: the requests of sign-in and dialog entry would otherwise spoil the
    // exact counts in the tests.
    h.portal.clear_requests();
  }
  WorkerHarness h;
  std::uint64_t generation = 0;
  SessionStamp stamp;
};

TEST_F(MessageCommands, SendPostsTheResultThenSynchronisesTheNewMessageAtOnce) {
  h.portal.script("im.v2.Chat.Message.send", ScriptedReply::result(R"({"id":101})"));
  // The reply for the round that follows the send: the portal hands back the message just sent,
  // 101, as a new one.
  h.portal.script(
      "im.v2.Chat.Message.tail",
      ScriptedReply::result(message_page_json({{101, kOwn, "ответ", WorkerHarness::kStartMs + 5000, 5}})));
  h.dispatch_only(cmd::SendMessage{100, "chat5", "ответ", "uuid-1", stamp.uuid, stamp.user_id, -3});

  auto events = h.events();
  ASSERT_FALSE(events.empty());
  // The result comes before any event of the synchronisation, and it repeats the uuid, the dialog,
  // the session stamp and the -3 of the command, so the sender can match it to its request.
  EXPECT_EQ(std::get<ev::SendResult>(events[0]),
            (ev::SendResult{101, "uuid-1", "chat5", std::nullopt, stamp.uuid, stamp.user_id, -3}));
  // The exact order matters: the result, the chat list, the fetched message, then the chat list
  // once more.
  EXPECT_EQ(event_names(events), (Names{"SendResult", "ChatsLoaded", "MessagesMerged", "ChatsLoaded"}));
  auto sent = h.portal.requests_for("im.v2.Chat.Message.send");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form_value("dialogId"), "chat5");
  EXPECT_EQ(sent[0].form_value("fields[message]"), "ответ");
  EXPECT_EQ(h.portal.requests_for("im.recent.get").size(), 1u) << "the chat-list timer was cleared";
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.tail").size(), 1u)
      << "the new-messages timer was cleared";
  // The cached chat row has moved on from message 100 to 101, so its preview shows the sent text.
  EXPECT_EQ((*load_chat(h.cache(), "chat5"))->last_message->id, 101);
}

TEST_F(MessageCommands, SendAnswerWithoutAnIdIsReportedAndStillSynchronised) {
  // The map names an id for the uuid "other", not for "uuid-2", so 5 must not be taken as the id
  // of this message.
  h.portal.script("im.v2.Chat.Message.send", ScriptedReply::result(R"({"uuidMap":{"other":5}})"));
  h.dispatch_only(cmd::SendMessage{std::nullopt, "chat5", "текст", "uuid-2", stamp.uuid, stamp.user_id, -4});
  auto results = events_of<ev::SendResult>(h.events());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].message_id, std::nullopt);
  EXPECT_EQ(results[0].error, std::string(kNoMessageIdText));
  // The portal did answer, so the chat list is still polled at once; an accepted message can turn
  // up that way even though its id is unknown.
  EXPECT_EQ(h.portal.requests_for("im.recent.get").size(), 1u);
}

TEST_F(MessageCommands, SendOverABrokenNetworkIsReportedWithoutStatusOrSynchronisation) {
  // Set for the method as a whole, so that a repeated call would be dropped too.
  h.portal.set_method_reply("im.v2.Chat.Message.send", ScriptedReply::dropped());
  h.dispatch_only(cmd::SendMessage{std::nullopt, "chat5", "текст", "uuid-3", stamp.uuid, stamp.user_id, -5});
  auto events = h.events();
  // The result is the only event: no connection status and no chat list follow a send that failed
  // on the network.
  ASSERT_EQ(event_names(events), (Names{"SendResult"}));
  EXPECT_EQ(std::get<ev::SendResult>(events[0]).error, "Нет связи с порталом, показаны сохранённые данные");
  EXPECT_TRUE(h.state().online);
  EXPECT_TRUE(h.portal.requests_for("im.recent.get").empty());
}

TEST_F(MessageCommands, EditFallsBackToTheNewerMethodAndMarksTheCachedMessageEdited) {
  // Only the first method is reported as missing; the worker is expected to repeat the edit with
  // the second one and to report a plain success.
  h.portal.script("im.message.update", ScriptedReply::error("ERROR_METHOD_NOT_FOUND", "", 404));
  h.portal.script("im.v2.Chat.Message.update", ScriptedReply::result("true"));
  h.dispatch_only(cmd::EditMessage{"chat5", "исправлено", stamp.uuid, stamp.user_id, 100});
  auto events = h.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(std::get<ev::EditResult>(events[0]),
            (ev::EditResult{"chat5", std::nullopt, stamp.uuid, stamp.user_id, 100}));
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.update").size(), 1u);
  // Message 100 is the only one cached, so front() is the edited message.
  EXPECT_TRUE(load_messages(h.cache(), "chat5", -1)->front().edited);
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.list").size(), 1u)
      << "the window is reconciled at once";
}

TEST_F(MessageCommands, DeleteEchoesTheRequestAndIsRefusedInAReadOnlyChatWithoutAPortalCall) {
  h.portal.script("im.message.delete", ScriptedReply::result("true"));
  h.dispatch_only(cmd::DeleteMessage{"chat5", stamp.uuid, stamp.user_id, generation, 100, "confirm-1"});
  auto results = events_of<ev::DeleteResult>(h.events());
  ASSERT_EQ(results.size(), 1u);
  // The generation and "confirm-1" come back unchanged along with the stamp; the empty last field
  // means no error.
  EXPECT_EQ(results[0], (ev::DeleteResult{"chat5", stamp.uuid, stamp.user_id, generation, 100, "confirm-1",
                                          std::nullopt}));
  EXPECT_EQ(h.portal.requests_for("im.message.delete")[0].form_value("MESSAGE_ID"), "100");

  // Set straight in the worker's state, so the refusal is tested without a portal reply that would
  // make the chat read-only.
  h.state().read_only = true;
  // Drops the first delete, so an empty list below proves that the second one made no call.
  h.portal.clear_requests();
  h.dispatch_only(cmd::DeleteMessage{"chat5", stamp.uuid, stamp.user_id, generation, 100, "confirm-2"});
  results = events_of<ev::DeleteResult>(h.events());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].error, std::string(kReadOnlyChatText));
  EXPECT_TRUE(h.portal.requests_for("im.message.delete").empty());
}

TEST_F(MessageCommands, DeleteOfAnotherDialogOrGenerationOrLockedModeVanishes) {
  // Each entry differs from a valid delete in a single field: r1 in the dialog, r2 in the
  // generation, r3 in the session. That way every check is tested by itself.
  const std::vector<cmd::DeleteMessage> refused = {
      {"chat6", stamp.uuid, stamp.user_id, generation, 100, "r1"},
      {"chat5", stamp.uuid, stamp.user_id, generation - 1, 100, "r2"},
      {"chat5", "other-session", stamp.user_id, generation, 100, "r3"},
  };
  for (const auto& c : refused) h.dispatch_only(c);
  h.state().lock_mode = true;
  // Everything in r4 matches, so only the lock mode can stop it.
  h.dispatch_only(cmd::DeleteMessage{"chat5", stamp.uuid, stamp.user_id, generation, 100, "r4"});
  // These deletes get no result at all, unlike the one in a read-only chat, which is answered with
  // an error text.
  EXPECT_TRUE(h.events().empty());
  EXPECT_EQ(h.portal.request_count(), 0u);
}

TEST_F(MessageCommands, ReactionGoesToTheAddOrDeleteMethodAndAlreadySetCountsAsSuccess) {
  h.portal.script("im.v2.Chat.Message.Reaction.add", ScriptedReply::result("true"));
  // Removing a reaction that is not there leaves the message as the user wanted it, so this error
  // is to be reported as success.
  h.portal.script("im.v2.Chat.Message.Reaction.delete", ScriptedReply::error("REACTION_NOT_FOUND", ""));
  h.dispatch_only(cmd::SetReaction{"chat5", "like", 100, true});
  // The last field chooses the method: true adds the reaction, false deletes it.
  h.dispatch_only(cmd::SetReaction{"chat5", "like", 100, false});
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.Reaction.add").size(), 1u);
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.Reaction.delete").size(), 1u);
  EXPECT_EQ(events_of<ev::ReactionResult>(h.events()),
            (std::vector<ev::ReactionResult>{{"chat5", std::nullopt, 100}, {"chat5", std::nullopt, 100}}));
}

TEST_F(MessageCommands, ForwardToAnotherDialogSendsTheMessageUnderAFreshTemplate) {
  h.portal.script("im.v2.Chat.Message.send", ScriptedReply::result(R"({"id":300})"));
  // From chat5 to chat6, message 100. The 11 is the request number, which comes back in the result
  // so that the answer can be matched to its question.
  h.dispatch_only(cmd::ForwardMessage{"chat5", "chat6", 11, generation, 100, stamp.user_id});
  EXPECT_EQ(events_of<ev::ForwardResult>(h.events()),
            (std::vector<ev::ForwardResult>{{std::string(kForwardedText), 11, true}}));
  auto sent = h.portal.requests_for("im.v2.Chat.Message.send");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form_value("dialogId"), "chat6");
  // Zero makes the timer due, but the poll itself waits for the next round; a send to the open
  // dialog polls at once instead.
  EXPECT_EQ(h.state().timers.chat_list, 0) << "the chat list is due at the next round";
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.Message.tail").empty())
      << "the target is not the open dialog";
}

TEST_F(MessageCommands, ForwardRefusalsComeBackAsResultsWithTheirTexts) {
  // Names chat6 as the source while chat5 is open, so it is refused as a changed source dialog.
  h.dispatch_only(cmd::ForwardMessage{"chat6", "chat5", 1, generation, 100, stamp.user_id});
  // The next id after the signed-in user's stands for another account; the search below is refused
  // for the same reason.
  h.dispatch_only(cmd::ForwardMessage{"chat5", "chat6", 2, generation, 100, stamp.user_id + 1});
  h.dispatch_only(cmd::SearchForwardTargets{"chat5", "ан", 3, stamp.user_id + 1, generation});
  // Switched on only now, so that the first three requests meet their own refusals and not this
  // one.
  h.state().lock_mode = true;
  h.dispatch_only(cmd::ForwardMessage{"chat5", "chat6", 4, generation, 100, stamp.user_id});
  auto events = h.events();
  // Numbers 1, 2 and 4 are answered here in the order they were sent; number 3 was a search and is
  // answered by a ForwardCandidates event.
  EXPECT_EQ(events_of<ev::ForwardResult>(events),
            (std::vector<ev::ForwardResult>{
                {"Не удалось переслать: Исходный диалог изменился", 1, false},
                {"Не удалось переслать: Требуется вход в исходный аккаунт", 2, false},
                {"Не удалось переслать: Пересылка запрещена в режиме --lock-dialog", 4, false}}));
  EXPECT_EQ(events_of<ev::ForwardCandidates>(events),
            (std::vector<ev::ForwardCandidates>{{"ан", {}, std::string(kSourceAccountText), 3}}));
  EXPECT_EQ(h.portal.request_count(), 0u);
}

TEST_F(MessageCommands, ForwardSearchFindsAndStoresUsers) {
  h.portal.script("im.search.user.list", ScriptedReply::result("[" + user_json(12, "Анатолий") + "]"));
  h.dispatch_only(cmd::SearchForwardTargets{"chat5", "ан", 3, stamp.user_id, generation});
  auto found = events_of<ev::ForwardCandidates>(h.events());
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].users.size(), 1u);
  EXPECT_EQ(found[0].users[0].name, "Анатолий");
  // The found user is also written to the cache. The outer value tells that the read worked, the
  // inner one that the user exists.
  EXPECT_TRUE(load_user(h.cache(), 12).value().has_value());
}

TEST_F(MessageCommands, TypingIsForwardedAndItsFailureReportsNothing) {
  h.portal.set_method_reply("im.dialog.writing", ScriptedReply::dropped());
  h.dispatch_only(cmd::SendTyping{"chat5"});
  // Asks only that a call was made, leaving open how often a dropped one is tried.
  EXPECT_FALSE(h.portal.requests_for("im.dialog.writing").empty());
  EXPECT_EQ(h.portal.requests_for("im.dialog.writing")[0].form_value("DIALOG_ID"), "chat5");
  // Unlike a failed send, a failed typing notice gives no result event, and it does not turn the
  // worker offline either.
  EXPECT_TRUE(h.events().empty());
  EXPECT_TRUE(h.state().online);
}

// The whole road: sign-in, chats, entering a dialog, sending.
TEST(WorkerRoad, SignInChatsEnterDialogAndSend) {
  WorkerHarness h;
  ASSERT_TRUE(h.portal.ok());
  // Started without tokens, unlike the fixture above, so nothing is loaded until the login
  // command.
  h.start();
  // The browser's answer and the token reply have to be in place before Login is dispatched,
  // because the whole sign-in runs inside that one call.
  h.browser_returns("code-road");
  h.portal.script_token(
      "authorization_code",
      ScriptedReply::json(200, token_reply_json("a1", "r1", 3600, "", WorkerHarness::kUserId)));
  h.script_user();
  h.portal.script("im.recent.list", ScriptedReply::result(recent_list_json({{"chat5", "Команда", 5}})));
  h.quiet_portal();
  h.dispatch(cmd::Login{});
  auto chats = events_of<ev::ChatsLoaded>(h.events());
  // One list for the whole sign-in; events() is drained here, so the later checks see only the
  // events of their own step.
  ASSERT_EQ(chats.size(), 1u);
  ASSERT_EQ(chats[0].chats.size(), 1u);
  EXPECT_EQ(chats[0].chats[0].title, "Команда");

  h.portal.set_method_reply("im.dialog.get",
                            ScriptedReply::result(dialog_info_json("chat5", 5, "chat", "Команда")));
  h.portal.script("im.v2.Chat.Message.list",
                  ScriptedReply::result(message_page_json({{100, 5, "привет", WorkerHarness::kStartMs, 5}},
                                                          {user_json(5, "Анна")})));
  h.dispatch(cmd::EnterDialog{"chat5", h.generation.bump()});
  auto merged = events_of<ev::MessagesMerged>(h.events());
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].messages[0].text, "привет");

  // The session exists only after the login, so the stamp cannot be taken any earlier.
  const SessionStamp stamp = h.stamp();
  h.portal.script("im.v2.Chat.Message.send", ScriptedReply::result(R"({"id":101})"));
  // Scripted before the send, because the round that fetches the new message belongs to the same
  // dispatch.
  h.portal.script(
      "im.v2.Chat.Message.tail",
      ScriptedReply::result(message_page_json({{101, kOwn, "и тебе", WorkerHarness::kStartMs + 1000, 5}})));
  h.dispatch(cmd::SendMessage{std::nullopt, "chat5", "и тебе", "u-road", stamp.uuid, stamp.user_id, -1});
  auto events = h.events();
  EXPECT_EQ(find_event<ev::SendResult>(events)->message_id, 101);
  auto fetched = events_of<ev::MessagesMerged>(events);
  // The sent message is shown once, as fetched from the portal.
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].messages[0].text, "и тебе");
}

}  // namespace
}  // namespace qov::test
