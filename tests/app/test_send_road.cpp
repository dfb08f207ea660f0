/*
 * Takes the app from sign-in to an open dialog and follows an outgoing message until it is
 * settled, then covers edits, replies, error lines and typing notices. A send puts a local record
 * with a negative id into the list and hands a SendMessage command to the worker. Either a
 * SendResult or a merged message with the same UUID settles that record, and both orders must end
 * in one message. The tests play worker and portal by building those events from the captured
 * command, so its UUID, local id and session stamp tie the steps together.
 */
#include <gtest/gtest.h>

#include "support/app_harness.hpp"

namespace qov {
namespace {

using testing::AppHarness;
using testing::make_chat;
using testing::make_message;
using testing::make_user;

// The signed-in user. Id 7 comes back in the session stamps and as the author of echoed messages.
const User kAnna = make_user(7, "Анна");

// Sign-in screen → signed in → chat list → open a dialog: where every send test starts.
struct RoadHarness : AppHarness {
  // The order follows a real start: sign-in, chat list, then the dialog. It ends with one message
  // in chat3, id 100 by another user, so a list of two after a send means that message plus the
  // new record.
  RoadHarness() {
    start();
    step(msg::LoginPressed{});
    event(ev::LoginLinkReady{"https://portal/oauth"});
    sign_in(kAnna, "s-1");
    Chat c = make_chat("chat3", 100);
    // The pending record takes its numeric chat id from this chat, which the first test checks.
    c.chat_id = 3;
    event(ev::ChatsLoaded{{c, make_chat("1", 50)}});
    open_dialog("chat3");
    event(ev::MessagesMerged{"chat3", {make_message("chat3", 100, 2, "привет")}, {make_user(2, "Пётр")}});
    commands->clear();
  }
  // Types and sends, then returns the newest SendMessage, so earlier sends in the list do no harm.
  // ASSERT macros cannot be used in a function that returns a value, hence the empty command when
  // nothing was sent.
  cmd::SendMessage send(const std::string& text) {
    type(text);
    AppTask t = step(msg::SendPressed{});
    EXPECT_TRUE(testing::scrolls_to_end(t));
    const auto sends = commands->of<cmd::SendMessage>();
    EXPECT_FALSE(sends.empty());
    return sends.empty() ? cmd::SendMessage{} : sends.back();
  }
  // Answers a captured command with its own stamps, so it matches unless a test alters a field. An
  // id means accepted, an error means failed, and neither means accepted without an id.
  ev::SendResult result(const cmd::SendMessage& s, std::optional<std::int64_t> id,
                        std::optional<std::string> error = std::nullopt) {
    return ev::SendResult{id,        s.uuid, s.dialog_id, std::move(error), s.session_uuid, s.session_user_id,
                          s.local_id};
  }
  // Builds the message as the portal would return it: own author, same text and the UUID of the
  // command, which links it to the pending record. The dialog is fixed, so use it only for sends
  // from chat3.
  ChatMessage echo(const cmd::SendMessage& s, std::int64_t id) {
    ChatMessage m = make_message("chat3", id, 7, s.text);
    m.uuid = s.uuid;
    return m;
  }
};

TEST(SendRoad, SignInToSentMessageShowsAPendingRecordAtOnce) {
  RoadHarness h;
  EXPECT_TRUE(h.app->own_user);
  const cmd::SendMessage s = h.send("как дела?");
  EXPECT_EQ(s.dialog_id, "chat3");
  EXPECT_EQ(s.text, "как дела?");
  EXPECT_EQ(s.session_uuid, "s-1");
  EXPECT_EQ(s.session_user_id, 7);
  EXPECT_EQ(s.uuid, "00000000-0000-4000-8000-000000000001");
  ASSERT_EQ(h.app->messages.size(), 2u);
  const ChatMessage& pending = h.app->messages.front();  // negative ids sort first
  // The negated local id keeps the record apart from the positive portal ids and sorts it first.
  // So front() is the pending record, while a settled one moves to back(), behind message 100.
  EXPECT_EQ(pending.id, -s.local_id);
  EXPECT_EQ(pending.chat_id, 3);
  EXPECT_EQ(pending.author_name, "Анна");
  EXPECT_EQ(pending.uuid, s.uuid);
  EXPECT_EQ(pending.date, h.clock.now_unix_ms());
  EXPECT_TRUE(h.app->pending_local_ids.contains(s.local_id));
  EXPECT_TRUE(h.app->composer.text().empty());
  EXPECT_TRUE(h.app->dialog_open.fresh_page_seen);
}

// The worker is busy (a poll hangs): the switch is not confirmed yet and no page has come, only the
// fast history's empty answer for a chat never opened. Enter still shows the message as being sent.
TEST(SendRoad, EnterBeforeTheWorkerAnswersTheSwitchShowsThePendingMessageAtOnce) {
  RoadHarness h;
  h.step(msg::OpenDialog{"1"});
  // Only the empty history answer is fed here; DialogSwitched is held back until after the send.
  h.event(ev::DialogOpened{"1", {}, {}, h.generation.current(), 7});
  h.commands->clear();
  h.type("ты здесь?");
  h.step(msg::EnterPressed{});
  h.step(msg::EnterReleased{});
  const auto sends = h.commands->of<cmd::SendMessage>();
  ASSERT_EQ(sends.size(), 1u);
  ASSERT_EQ(h.app->messages.size(), 1u);
  EXPECT_EQ(h.app->messages.front().id, -sends[0].local_id);
  EXPECT_EQ(h.app->messages.front().text, "ты здесь?");
  EXPECT_TRUE(h.app->pending_local_ids.contains(sends[0].local_id));
  // Late answers of the switch keep it.
  h.event(ev::DialogSwitched{"1", h.generation.current()});
  // Message 40 joins the list beside the pending record, which makes two. A merge that replaced
  // the list would lose the unsent text.
  h.event(ev::MessagesMerged{"1", {make_message("1", 40, 2, "старое")}, {}});
  ASSERT_EQ(h.app->messages.size(), 2u);
  EXPECT_TRUE(h.app->pending_local_ids.contains(sends[0].local_id));
}

TEST(SendRoad, ResultFirstThenEchoGivesOneMessage) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("раз");
  // The result turns the pending record into message 101 in place, so the list still holds two:
  // 100 and 101. The echo that follows has the same id and must not add a third.
  h.event(h.result(s, 101));
  ASSERT_EQ(h.app->messages.size(), 2u);
  EXPECT_EQ(h.app->messages.back().id, 101);
  EXPECT_TRUE(h.app->pending_local_ids.empty());
  h.event(ev::MessagesMerged{"chat3", {h.echo(s, 101)}, {}});
  ASSERT_EQ(h.app->messages.size(), 2u);
  EXPECT_EQ(h.app->messages.back().id, 101);
}

TEST(SendRoad, EchoFirstThenResultGivesOneMessage) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("два");
  // The echo settles the record through its UUID, so the later result finds nothing pending and
  // must add nothing.
  h.event(ev::MessagesMerged{"chat3", {h.echo(s, 102)}, {}});
  ASSERT_EQ(h.app->messages.size(), 2u);
  EXPECT_EQ(h.app->messages.back().id, 102);
  EXPECT_TRUE(h.app->pending_local_ids.empty());
  h.event(h.result(s, 102));
  ASSERT_EQ(h.app->messages.size(), 2u);
}

TEST(SendRoad, ResultNamingAnIdAlreadyListedDropsThePendingRecord) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("три");
  ChatMessage without_uuid = h.echo(s, 103);
  without_uuid.uuid.reset();  // the new-messages poll brought it without its UUID
  h.event(ev::MessagesMerged{"chat3", {without_uuid}, {}});
  // Three entries: 100, the pending record and 103. Without a UUID nothing yet tells that the last
  // two are the same message; the result naming 103 does, and the pending record goes.
  ASSERT_EQ(h.app->messages.size(), 3u);
  h.event(h.result(s, 103));
  ASSERT_EQ(h.app->messages.size(), 2u);
  EXPECT_EQ(h.app->messages.back().id, 103);
}

TEST(SendRoad, EchoNamingAnIdAlreadyListedDropsThePendingRecord) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("четыре");
  h.event(h.result(s, std::nullopt));  // accepted without an id: waits for its UUID
  ChatMessage without_uuid = h.echo(s, 104);
  without_uuid.uuid.reset();
  h.event(ev::MessagesMerged{"chat3", {without_uuid}, {}});
  // The same message again, this time with its UUID. That ties the waiting record to the listed
  // 104, so one of the two goes and the list is back to two.
  h.event(ev::MessagesMerged{"chat3", {h.echo(s, 104)}, {}});
  ASSERT_EQ(h.app->messages.size(), 2u);
  EXPECT_EQ(h.app->messages.back().id, 104);
}

TEST(SendRoad, FailedSendRestoresTextAndReplyIntoAnUntouchedComposer) {
  RoadHarness h;
  h.step(msg::StartReply{100});
  const cmd::SendMessage s = h.send("не дойдёт");
  EXPECT_EQ(s.reply_to, 100);
  h.event(h.result(s, std::nullopt, "нет сети"));
  // The record leaves the list because its text and reply are back in the composer; keeping both
  // would show the message twice.
  EXPECT_EQ(h.app->messages.size(), 1u);
  EXPECT_EQ(h.app->composer.text(), "не дойдёт");
  EXPECT_EQ(h.app->reply_to, 100);
  EXPECT_EQ(h.app->error_line, "Сообщение не отправлено: нет сети");
}

TEST(SendRoad, FailedSendNeverOverwritesNewText) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("первое");
  // Text typed before the failure arrives belongs to the user, so the failure may only be reported
  // and not put back over it.
  h.type("второе");
  h.event(h.result(s, std::nullopt, "нет сети"));
  EXPECT_EQ(h.app->composer.text(), "второе");
  EXPECT_EQ(h.app->error_line, "Сообщение не отправлено: нет сети");
}

TEST(SendRoad, ResultsOfAnotherSessionOrDialogChangeNothing) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("пять");
  // Each altered result differs from a valid one in a single field, so each check is tested alone.
  // Had either been accepted, the front record would have become 105.
  ev::SendResult other_session = h.result(s, 105);
  other_session.session_uuid = "s-0";
  h.event(other_session);
  ev::SendResult other_dialog = h.result(s, 105);
  other_dialog.dialog_id = "1";
  h.event(other_dialog);
  EXPECT_EQ(h.app->messages.front().id, -s.local_id);
}

TEST(SendRoad, WorkerGoneLeavesThePendingRecordAndNothingElse) {
  RoadHarness h;
  h.commands->fail = true;
  h.type("в никуда");
  h.step(msg::SendPressed{});
  // Message 100 plus the pending record. A first send that the worker does not take shows no
  // error, unlike a retry, which fails at once with an error line.
  EXPECT_EQ(h.app->messages.size(), 2u);
  EXPECT_FALSE(h.app->error_line);
}

// A send that fails after the user went to another dialog: its text waits in that dialog's unsent text,
// and the failure shows when the user comes back.
TEST(SendFailure, AFailureAfterASwitchGivesTheTextBackToItsDialogAndShowsWhenTheUserReturns) {
  RoadHarness h;
  h.step(msg::StartReply{100});
  const cmd::SendMessage s = h.send("пока офлайн");
  h.open_dialog("1");
  // The result is routed by the dialog id it carries, not by the dialog now open.
  h.event(h.result(s, std::nullopt, "нет сети"));
  EXPECT_EQ(h.app->unsent_texts.at("chat3"), "пока офлайн");
  EXPECT_FALSE(h.app->error_line) << "the open dialog is another one";
  EXPECT_TRUE(h.app->composer.text().empty());

  h.open_dialog("chat3");
  EXPECT_EQ(h.app->composer.text(), "пока офлайн");
  EXPECT_EQ(h.app->error_line, "Сообщение не отправлено: нет сети");
  h.commands->clear();
  h.step(msg::SendPressed{});
  const auto again = h.commands->of<cmd::SendMessage>();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].uuid, s.uuid) << "the resend of an unchanged text keeps its UUID";
}

TEST(SendFailure, AFailureBehindKeptTextIsAppendedAndAChangedTextGetsANewUuid) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("первое");
  h.type("черновик");
  h.open_dialog("1");
  h.event(h.result(s, std::nullopt, "нет сети"));
  // The draft comes first and the failed text follows on a new line, so neither is lost.
  EXPECT_EQ(h.app->unsent_texts.at("chat3"), "черновик\nпервое");
  h.open_dialog("chat3");
  EXPECT_EQ(h.app->composer.text(), "черновик\nпервое");
  h.commands->clear();
  h.step(msg::SendPressed{});
  ASSERT_EQ(h.commands->count<cmd::SendMessage>(), 1u);
  // The joined text is no longer the message that failed, so it must not go out under the old
  // UUID.
  EXPECT_NE(h.commands->of<cmd::SendMessage>()[0].uuid, s.uuid);
}

TEST(SendFailure, AFailureWithNewTextInTheComposerKeepsTheRecordAsFailedWithARetry) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("первое");
  h.type("второе");
  h.event(h.result(s, std::nullopt, "нет сети"));
  ASSERT_EQ(h.app->messages.front().id, -s.local_id) << "the failed text stays on screen";
  // With newer text in the composer the failed text has no place to return to, so its record stays
  // listed and its local id goes into the failed set, which is what a retry looks up.
  EXPECT_TRUE(h.app->failed_local_ids.contains(s.local_id));
  EXPECT_EQ(h.app->composer.text(), "второе");

  h.commands->clear();
  h.step(msg::RetrySend{s.local_id});
  const auto again = h.commands->of<cmd::SendMessage>();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], s) << "the same text, reply, UUID and local id";
  EXPECT_FALSE(h.app->failed_local_ids.contains(s.local_id));
  EXPECT_FALSE(h.app->error_line);
  // The result built from the first command still fits, because the retry repeats its UUID and
  // local id.
  h.event(h.result(s, 120));
  EXPECT_EQ(h.app->messages.back().id, 120);

  // Failed again and then left: the text goes to the dialog's unsent text, after the draft.
  const cmd::SendMessage t = h.send("третье");
  h.type("четвёртое");
  h.event(h.result(t, std::nullopt, "нет сети"));
  // Leaving the dialog is what moves the failed text, not the failure itself: until then it is a
  // listed record behind the draft.
  h.open_dialog("1");
  EXPECT_EQ(h.app->unsent_texts.at("chat3"), "четвёртое\nтретье");
}

TEST(SendFailure, ARetryWithTheWorkerGoneFailsAtOnceAndOffersTheRetryAgain) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("первое");
  h.type("второе");
  h.event(h.result(s, std::nullopt, "нет сети"));
  ASSERT_TRUE(h.app->failed_local_ids.contains(s.local_id));
  // The retry now cannot be delivered. Left in the pending set, the record would wait for a result
  // that no one sends, with no way to retry it.
  h.commands->fail = true;
  h.step(msg::RetrySend{s.local_id});
  EXPECT_TRUE(h.app->failed_local_ids.contains(s.local_id)) << "not left as being sent";
  EXPECT_FALSE(h.app->pending_local_ids.contains(s.local_id));
  EXPECT_EQ(h.app->error_line, "Сообщение не отправлено: Отправка недоступна");
  ASSERT_EQ(h.app->messages.front().id, -s.local_id) << "the text stays on screen";
  h.commands->fail = false;
  h.commands->clear();
  h.step(msg::RetrySend{s.local_id});
  EXPECT_EQ(h.commands->count<cmd::SendMessage>(), 1u) << "and can be retried once the worker takes it";
}

// The portal stored the message but its answer was lost: the poll brings it with its UUID.
TEST(SendFailure, AnEchoOfAFailedSendTakesTheTextBackOutOfTheComposer) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("дошло");
  h.event(h.result(s, std::nullopt, "Нет связи с порталом, показаны сохранённые данные"));
  ASSERT_EQ(h.app->composer.text(), "дошло");
  // The record has already left the list, so the echo has to be matched by the UUID remembered
  // with the returned text. The text is unchanged, so it can be taken out again.
  h.event(ev::MessagesMerged{"chat3", {h.echo(s, 130)}, {}});
  EXPECT_TRUE(h.app->composer.text().empty()) << "Enter would have made a second copy";
  EXPECT_FALSE(h.app->error_line);
  ASSERT_EQ(h.app->messages.size(), 2u);
  EXPECT_EQ(h.app->messages.back().id, 130);
}

TEST(SendFailure, AnEchoBeforeTheLostAnswerNeverRefillsTheComposer) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("дошло");
  // The echo settles the send, so the failure that follows has no record to return to the composer
  // and raises no error line.
  h.event(ev::MessagesMerged{"chat3", {h.echo(s, 131)}, {}});
  h.event(h.result(s, std::nullopt, "Нет связи с порталом, показаны сохранённые данные"));
  EXPECT_TRUE(h.app->composer.text().empty());
  EXPECT_FALSE(h.app->error_line);
  EXPECT_EQ(h.app->messages.size(), 2u);
}

TEST(SendFailure, AnEchoAfterTheUserChangedTheReturnedTextLeavesTheComposerAlone) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("дошло");
  h.event(h.result(s, std::nullopt, "нет сети"));
  // Replaces the whole composer text. Since it now differs from what was returned, the echo must
  // not clear it.
  h.type("дошло?");
  h.event(ev::MessagesMerged{"chat3", {h.echo(s, 132)}, {}});
  EXPECT_EQ(h.app->composer.text(), "дошло?");
}

TEST(SendFailure, TheEchoOfASendLeftInFlightSettlesItWhenTheUserIsBack) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("в пути");
  h.open_dialog("1");
  // Leaving and coming back rebuilds the dialog's list while the send is still open. The send must
  // be remembered beyond that list, or neither its echo nor its late result could be matched.
  h.open_dialog("chat3");
  h.event(ev::MessagesMerged{"chat3", {h.echo(s, 133)}, {}});
  h.event(h.result(s, std::nullopt, "нет сети"));  // the lost answer comes back late
  EXPECT_TRUE(h.app->composer.text().empty());
  EXPECT_FALSE(h.app->unsent_texts.contains("chat3"));
  EXPECT_FALSE(h.app->error_line);
}

TEST(SendFailure, AFailureOfASendLeftInFlightReachesTheReopenedDialog) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("в пути");
  h.open_dialog("1");
  h.open_dialog("chat3");
  // The same way out and back as in the previous test, but with no echo first, so the failure
  // counts and the text returns to the composer.
  h.event(h.result(s, std::nullopt, "нет сети"));
  EXPECT_EQ(h.app->composer.text(), "в пути");
  EXPECT_EQ(h.app->error_line, "Сообщение не отправлено: нет сети");
}

TEST(ErrorLine, ASendFailureOutranksAPeriodicConnectionErrorWhichGoesWhenTheConnectionIsBack) {
  const std::string offline = "Нет связи с порталом, показаны сохранённые данные";
  RoadHarness h;
  const cmd::SendMessage s = h.send("важное");
  h.event(h.result(s, std::nullopt, offline));
  // A folder load fails at the same time with a connection error; it must not push out the line
  // about the unsent message.
  h.event(ev::FoldersLoaded{std::nullopt, offline});
  EXPECT_EQ(h.app->error_line, "Сообщение не отправлено: " + offline);
  h.event(ev::ConnectionStatus{"", true});
  EXPECT_EQ(h.app->error_line, "Сообщение не отправлено: " + offline) << "the message still did not go";

  // Removes the send failure by hand, so that the folder error can now take the line.
  h.app->error_line.reset();
  h.event(ev::ConnectionStatus{offline, false});
  h.event(ev::FoldersLoaded{std::nullopt, offline});
  EXPECT_EQ(h.app->error_line, "Папки: " + offline);
  // A repeated offline status must leave the line alone; only the status that reports the
  // connection as back clears it.
  h.event(ev::ConnectionStatus{offline, false});
  EXPECT_TRUE(h.app->error_line);
  h.event(ev::ConnectionStatus{"", true});
  EXPECT_FALSE(h.app->error_line) << "a stale connection error outlived the outage";

  // This error is not about the connection, so the next good status must leave it standing.
  h.event(ev::FoldersLoaded{std::nullopt, std::string("Доступ запрещён")});
  h.event(ev::ConnectionStatus{"", true});
  EXPECT_EQ(h.app->error_line, "Папки: Доступ запрещён") << "only connection errors go by themselves";
}

TEST(Composer, OpeningADialogFocusesItsComposer) {
  RoadHarness h;
  const auto focuses = [](const AppTask& t) {
    for (const auto& e : t.effects) {
      if (const auto* f = std::get_if<AppTask::Focus>(&e); f && f->key == "composer") return true;
    }
    return false;
  };
  EXPECT_TRUE(focuses(h.step(msg::OpenDialog{"1"})));
  // The first call really switches to dialog 1 and asks for focus; the second finds it open
  // already and yields no focus effect.
  EXPECT_FALSE(focuses(h.step(msg::OpenDialog{"1"}))) << "the open dialog again changes nothing";
}

TEST(OwnUser, ThePortalsNameReplacesThePlaceholderOfAStartWithoutIt) {
  RoadHarness h;
  h.event(ev::OwnUserUpdated{make_user(7, "Анна Петрова"), "s-0"});
  EXPECT_EQ(h.app->own_user->name, "Анна") << "of an earlier session";
  // The session fits but the user id does not. Only when both fit is the name taken over, and then
  // in own_user and in the users map alike, so the two agree.
  h.event(ev::OwnUserUpdated{make_user(8, "Кто-то"), "s-1"});
  EXPECT_EQ(h.app->own_user->id, 7);
  h.event(ev::OwnUserUpdated{make_user(7, "Анна Петрова"), "s-1"});
  EXPECT_EQ(h.app->own_user->name, "Анна Петрова");
  EXPECT_EQ(h.app->users.at(7).name, "Анна Петрова");
}

TEST(LocalIds, SameMillisecondGivesConsecutiveIdsAndZeroBecomesOne) {
  RoadHarness h;
  // Local ids start from the low 31 bits of the wall time. At 2^31 ms these are 0, and 0 negated
  // is still 0, so it could not mark a pending record; the first id becomes 1. The clock stands
  // still, so the second send takes 2.
  h.clock.set_wall_ms(std::int64_t{1} << 31);  // low 31 bits are 0
  const cmd::SendMessage a = h.send("a");
  const cmd::SendMessage b = h.send("b");
  EXPECT_EQ(a.local_id, 1);
  EXPECT_EQ(b.local_id, 2);
  EXPECT_NE(a.uuid, b.uuid);
}

TEST(LocalIds, ARecordSettledWithoutIdKeepsItsNumberFromBeingReused) {
  RoadHarness h;
  const cmd::SendMessage a = h.send("a");
  h.event(h.result(a, std::nullopt));
  // The id has left the pending set though its record still waits for a UUID. Uniqueness therefore
  // cannot rest on that set alone, or the next send in the same millisecond could take the same
  // number.
  EXPECT_TRUE(h.app->pending_local_ids.empty());
  const cmd::SendMessage b = h.send("b");
  EXPECT_NE(a.local_id, b.local_id);
}

TEST(Composer, BlankTextIsNotSentAndStays) {
  RoadHarness h;
  h.type("  \n\t ");
  h.step(msg::SendPressed{});
  EXPECT_EQ(h.commands->count<cmd::SendMessage>(), 0u);
  EXPECT_EQ(h.app->composer.text(), "  \n\t ");
}

// Each block uses its own harness and spoils one condition, so one block cannot hide a failure in
// another.
TEST(Composer, NoSendWithoutStampOrInAReadOnlyChatOrWithForwardOpen) {
  {
    RoadHarness h;
    h.app->session_stamp.reset();
    h.type("x");
    h.step(msg::SendPressed{});
    EXPECT_EQ(h.commands->count<cmd::SendMessage>(), 0u);
  }
  {
    RoadHarness h;
    h.app->chat_info = ChatInfo{};
    h.app->chat_info->read_only = true;
    h.type("x");
    h.step(msg::SendPressed{});
    EXPECT_EQ(h.commands->count<cmd::SendMessage>(), 0u);
  }
  {
    RoadHarness h;
    h.app->forward.source_message = 100;
    h.type("x");
    h.step(msg::SendPressed{});
    EXPECT_EQ(h.commands->count<cmd::SendMessage>(), 0u);
  }
}

TEST(Composer, HoldingEnterSendsOnceAndUnfocusingReleasesIt) {
  RoadHarness h;
  h.type("раз");
  h.step(msg::EnterPressed{});
  // Fresh text, so an empty composer cannot be the reason why the second press sends nothing.
  h.type("два");
  h.step(msg::EnterPressed{});  // still held: a repeat
  EXPECT_EQ(h.commands->count<cmd::SendMessage>(), 1u);
  h.step(msg::EnterReleased{});
  h.step(msg::EnterPressed{});
  EXPECT_EQ(h.commands->count<cmd::SendMessage>(), 2u);
  // Released while another window had the keyboard: the key-up never arrives.
  h.type("три");
  // The press before this left Enter held. Losing focus must release it, or the next press would
  // pass for a repeat and send nothing.
  h.step(msg::WindowEvent{1, testing::window_event(ui::WindowEvent::Kind::Unfocused)});
  EXPECT_FALSE(h.app->enter_held);
  h.step(msg::EnterPressed{});
  EXPECT_EQ(h.commands->count<cmd::SendMessage>(), 3u);
}

TEST(Composer, TypingNoticeAtMostEveryFiveSecondsAndNeverForBlankText) {
  RoadHarness h;
  // Blank text sends no notice and does not start the interval either: the first real letter below
  // is reported at once.
  h.type(" ");
  EXPECT_EQ(h.commands->count<cmd::SendTyping>(), 0u);
  h.type("п");
  h.type("пр");
  EXPECT_EQ(h.commands->count<cmd::SendTyping>(), 1u);
  // Exactly 5000 ms after the first notice is still too early; at 5001 ms the next one may go, so
  // the limit is strictly more than five seconds.
  h.clock.advance(std::chrono::milliseconds(5000));
  h.type("при");
  EXPECT_EQ(h.commands->count<cmd::SendTyping>(), 1u);
  h.clock.advance(std::chrono::milliseconds(1));
  ui::EditorAction move;
  move.text = "при";
  move.cursor = move.anchor = 1;  // a cursor movement counts too
  h.step(msg::ComposerAction{move});
  EXPECT_EQ(h.commands->count<cmd::SendTyping>(), 2u);
}

TEST(Edit, StartingAnEditKeepsTheDraftAndGivesItBackWhenSaved) {
  RoadHarness h;
  const cmd::SendMessage s = h.send("опечтка");
  // The result gives the message a portal id, without which it could not be edited.
  h.event(h.result(s, 110));
  h.type("черновик");
  h.step(msg::StartReply{100});
  // The edit borrows the composer: it ends the reply, sets the draft aside and loads the old text.
  h.step(msg::StartEdit{"s-1", 7, 110});
  EXPECT_EQ(h.app->edit_target, 110);
  EXPECT_FALSE(h.app->reply_to);
  EXPECT_EQ(h.app->composer.text(), "опечтка");
  h.type("опечатка");
  // While an edit is on, the send button produces an EditMessage instead of a new message. The
  // list shows the new text at once, with no answer from the worker, and the draft returns.
  h.step(msg::SendPressed{});
  const auto edits = h.commands->of<cmd::EditMessage>();
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0], (cmd::EditMessage{"chat3", "опечатка", "s-1", 7, 110}));
  EXPECT_EQ(h.app->messages.back().text, "опечатка");
  EXPECT_TRUE(h.app->messages.back().edited);
  EXPECT_FALSE(h.app->edit_target);
  EXPECT_EQ(h.app->composer.text(), "черновик");
}

TEST(Edit, CancelGivesTheDraftBackAndOnlyOwnPortalMessagesCanBeEdited) {
  RoadHarness h;
  h.type("черновик");
  h.step(msg::StartEdit{"s-1", 7, 100});  // Пётр's message
  EXPECT_FALSE(h.app->edit_target);
  // This also types over the draft, which is why a new one is typed before the edit that is
  // cancelled.
  const cmd::SendMessage s = h.send("моё");
  h.step(msg::StartEdit{"s-1", 7, -s.local_id});  // still pending
  EXPECT_FALSE(h.app->edit_target);
  h.event(h.result(s, 111));
  h.step(msg::StartEdit{"s-0", 7, 111});  // a button of an earlier session
  EXPECT_FALSE(h.app->edit_target);
  // Typed just before the edit starts, so the cancel must bring back this text and not that of
  // message 111.
  h.type("черновик 2");
  h.step(msg::StartEdit{"s-1", 7, 111});
  h.step(msg::CancelEdit{});
  EXPECT_EQ(h.app->composer.text(), "черновик 2");
}

TEST(Edit, ResultTexts) {
  RoadHarness h;
  h.app->info_line = std::string("старое");
  // No error means the edit was saved, and the old info line goes. A failure names the message id
  // in its text, and the same failure stamped with session s-0 changes nothing.
  h.event(ev::EditResult{"chat3", std::nullopt, "s-1", 7, 111});
  EXPECT_FALSE(h.app->info_line);
  h.event(ev::EditResult{"chat3", "нет прав", "s-1", 7, 111});
  EXPECT_EQ(h.app->error_line, "Не удалось изменить сообщение 111: нет прав");
  h.app->error_line.reset();
  h.event(ev::EditResult{"chat3", "нет прав", "s-0", 7, 111});
  EXPECT_FALSE(h.app->error_line);
}

TEST(Reply, StartReplyEndsAnEditAndClosesTheMenu) {
  RoadHarness h;
  // Sets the menu open on message 100 directly, so the check after StartReply shows that replying
  // closes it.
  h.app->message_menu = {true, 100};
  h.step(msg::StartReply{100});
  EXPECT_EQ(h.app->reply_to, 100);
  EXPECT_FALSE(h.app->message_menu.open);
  h.step(msg::CancelReply{});
  EXPECT_FALSE(h.app->reply_to);
}

}  // namespace
}  // namespace qov
