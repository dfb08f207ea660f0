// Chat actions, user search, read-all and the notification settings of the worker.
#include <gtest/gtest.h>

#include "cache/chats.hpp"
#include "cache/meta.hpp"
#include "support/worker_harness.hpp"

namespace qov::test {
namespace {

using Names = std::vector<std::string>;

constexpr std::int64_t kOwn = WorkerHarness::kUserId;

// Rows share one activity time, so a test that depends on order by time sets date_last_activity
// itself. An unread count of zero keeps a row out of read-all.
Chat cached_chat(std::string dialog_id, std::string kind = "chat", std::uint32_t unread = 0) {
  Chat c;
  c.dialog_id = std::move(dialog_id);
  c.kind = std::move(kind);
  c.title = "Чат " + c.dialog_id;
  c.unread = unread;
  c.date_last_activity = WorkerHarness::kStartMs;
  return c;
}

// Each test starts signed in, after one round, with the events and requests of that round thrown
// away, so whatever a test finds afterwards was caused by its own commands.
struct ChatActions : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.portal.ok());
    h.script_user();
    h.quiet_portal();
    h.start(h.tokens());
    h.sync();  // the first round loads the folders; later ones inside 30 s stay quiet
    h.events();
    h.portal.clear_requests();
  }
  void cache_chats(const std::vector<Chat>& chats) { ASSERT_TRUE(save_chats(h.cache(), chats)); }
  std::optional<Chat> cached(std::string_view dialog_id) { return load_chat(h.cache(), dialog_id).value(); }
  // Opens the dialog in the worker without the portal calls of entering it.
  void open(const std::string& dialog_id) {
    // bump() returns the generation that is current from now on, and storing it marks the dialog
    // as opened under that one. Emptying the media log lets a later take() show what closing did.
    h.state().open_dialog = dialog_id;
    h.state().open_generation = h.generation.bump();
    h.media->take();
  }
  WorkerHarness h;
};

TEST_F(ChatActions, ReadAllWithTheSecondChatFailingCountsItAndGoesOn) {
  cache_chats({cached_chat("chat1", "chat", 2), cached_chat("chat2", "chat", 1),
               cached_chat("chat3", "chat", 4), cached_chat("chat4")});
  // Scripted replies are used up in call order: the first read succeeds, the second is refused,
  // and the third falls back on the portal's default reply. chat4 has nothing unread, so the total
  // is 3.
  h.portal.script("im.dialog.read", ScriptedReply::result(R"({"counter":0})"));
  h.portal.script("im.dialog.read", ScriptedReply::error("ACCESS_DENIED", "нет доступа"));
  h.dispatch(cmd::ReadAll{});
  auto events = h.events();
  // The first number counts chats dealt with, including the failed one, so progress still reaches
  // 3 of 3. The final event counts successes instead, 2 of 3, and one failure is enough to make it
  // unsuccessful.
  EXPECT_EQ(events_of<ev::ReadAllProgress>(events),
            (std::vector<ev::ReadAllProgress>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(events_of<ev::ReadAllFinished>(events),
            (std::vector<ev::ReadAllFinished>{{"Прочитано 2 из 3, ошибок: 1", 2, 3, false}}));
  EXPECT_EQ(h.portal.requests_for("im.dialog.read").size(), 3u);
  EXPECT_EQ(cached("chat3")->unread, 0u);
  EXPECT_EQ(cached("chat2")->unread, 1u) << "the failed chat keeps its count";
}

TEST_F(ChatActions, ReadAllStopsWhenTheSessionExpiresAndSaysHowFarItGot) {
  cache_chats(
      {cached_chat("chat1", "chat", 2), cached_chat("chat2", "chat", 1), cached_chat("chat3", "chat", 4)});
  h.portal.script("im.dialog.read", ScriptedReply::result(R"({"counter":0})"));
  // A lost session is not counted as the failure of one chat; the loop ends here and chat3 is not
  // tried.
  h.refuse_session("im.dialog.read");
  h.dispatch(cmd::ReadAll{});
  auto events = h.events();
  // The last entry repeats 1 of 3, because the read that lost the session is not counted as dealt
  // with. An ordinary refusal would have moved it to 2.
  EXPECT_EQ(events_of<ev::ReadAllProgress>(events),
            (std::vector<ev::ReadAllProgress>{{0, 3}, {1, 3}, {1, 3}}));
  EXPECT_EQ(events_of<ev::ReadAllFinished>(events),
            (std::vector<ev::ReadAllFinished>{{"Прочитать всё прервано: прочитано 1 из 3", 1, 3, false}}));
  EXPECT_TRUE(find_event<ev::SessionExpired>(events));
  EXPECT_FALSE(h.state().session);
}

TEST_F(ChatActions, ReadAllTakesOnlyTheFirst200FlaggedChatsInListOrder) {
  std::vector<Chat> chats;
  // The activity time falls by 1 ms per chat, so the newest, chat1000, is listed first and index
  // 199, chat1199, is the last one taken. The other 50 get no request, and the total reported is
  // 200, the number taken, not the 250 flagged.
  for (int i = 0; i < 250; ++i) {
    Chat c = cached_chat("chat" + std::to_string(1000 + i), "chat", 1);
    c.date_last_activity = WorkerHarness::kStartMs - i;  // list order follows the index
    chats.push_back(c);
  }
  cache_chats(chats);
  h.dispatch(cmd::ReadAll{});
  auto reads = h.portal.requests_for("im.dialog.read");
  ASSERT_EQ(reads.size(), 200u);
  EXPECT_EQ(reads.front().form_value("DIALOG_ID"), "chat1000");
  EXPECT_EQ(reads.back().form_value("DIALOG_ID"), "chat1199");
  EXPECT_EQ(events_of<ev::ReadAllFinished>(h.events()),
            (std::vector<ev::ReadAllFinished>{{"Прочитано чатов: 200 из 200", 200, 200, true}}));
}

TEST_F(ChatActions, ReadAllRefusedInLockedModeAndSaysSoWhenNothingIsUnread) {
  h.dispatch(cmd::ReadAll{});
  EXPECT_EQ(events_of<ev::ReadAllFinished>(h.events()),
            (std::vector<ev::ReadAllFinished>{{"Непрочитанных чатов нет", 0, 0, true}}));
  // The chat cached next is unread, so the answer can't be the "nothing unread" one. Both answers
  // carry 0 of 0 and differ in the success flag: an empty list is a success, a refusal is not.
  h.state().lock_mode = true;
  cache_chats({cached_chat("chat1", "chat", 2)});
  h.dispatch(cmd::ReadAll{});
  EXPECT_EQ(events_of<ev::ReadAllFinished>(h.events()),
            (std::vector<ev::ReadAllFinished>{
                {"Массовые действия запрещены в режиме --lock-dialog", 0, 0, false}}));
  EXPECT_TRUE(h.portal.requests_for("im.dialog.read").empty());
}

TEST_F(ChatActions, CreatedChatIsEnteredAtOnceAsChatWithItsNewId) {
  // The portal answers with a bare number, and the dialog id is built from it by putting "chat" in
  // front: 42 becomes chat42.
  h.portal.script("im.chat.add", ScriptedReply::result("42"));
  h.dispatch(cmd::CreateChat{"Новая группа", {5, 6}});
  auto events = h.events();
  // The result has to come first. Entering the new dialog may add events of its own, hence a
  // minimum rather than an exact count.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(std::get<ev::ChatActionResult>(events[0]),
            (ev::ChatActionResult{"Чат создан", std::nullopt, true}));
  const auto* switched = find_event<ev::DialogSwitched>(events);
  ASSERT_TRUE(switched);
  EXPECT_EQ(switched->dialog_id, "chat42");
  EXPECT_EQ(h.state().open_dialog, std::optional<std::string>("chat42"));
  auto add = h.portal.requests_for("im.chat.add");
  ASSERT_EQ(add.size(), 1u);
  EXPECT_EQ(add[0].form_value("TYPE"), "CHAT");
  EXPECT_EQ(add[0].form_value("TITLE"), "Новая группа");
}

TEST_F(ChatActions, CreateFailureIsReportedWithTheErrorsUserText) {
  // Three drops are queued so that up to two repeated attempts would fail as well.
  h.portal.script("im.chat.add", ScriptedReply::dropped());
  h.portal.script("im.chat.add", ScriptedReply::dropped());
  h.portal.script("im.chat.add", ScriptedReply::dropped());
  h.dispatch(cmd::CreateChat{"Группа", {5}});
  EXPECT_EQ(events_of<ev::ChatActionResult>(h.events()),
            (std::vector<ev::ChatActionResult>{
                {"Не удалось создать чат: Нет связи с порталом, показаны сохранённые данные", std::nullopt,
                 false}}));
  EXPECT_FALSE(h.state().open_dialog);
}

TEST_F(ChatActions, LeavingAPersonalDialogHidesItAndLeavingAnUncachedChatLeavesTheGroup) {
  cache_chats({cached_chat("5", "user"), cached_chat("chat9")});
  // The cached kind decides the call: a "user" row is hidden with im.recent.hide, and no member is
  // removed.
  h.portal.script("im.recent.hide", ScriptedReply::result("true"));
  open("5");
  h.dispatch(cmd::LeaveChat{"5"});
  auto events = h.events();
  // The row is deleted before the list is sent, so the list already holds one chat less when the
  // result arrives.
  EXPECT_EQ(event_names(events), (Names{"ChatsLoaded", "ChatActionResult"}));
  EXPECT_EQ(std::get<ev::ChatsLoaded>(events[0]).chats.size(), 1u);
  EXPECT_EQ(std::get<ev::ChatActionResult>(events[1]), (ev::ChatActionResult{"Диалог скрыт", "5", true}));
  EXPECT_FALSE(cached("5"));
  EXPECT_FALSE(h.state().open_dialog) << "the left chat was open";
  EXPECT_EQ(h.media->take(), (Names{"voice.stop", "recorder.cancel"}));
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.deleteUser").empty());

  h.portal.script("im.v2.Chat.deleteUser", ScriptedReply::result("true"));
  // Nothing is cached for chat77, so there is no kind to go by and it is handled as a group: the
  // user leaves by removing their own id from the members.
  h.dispatch(cmd::LeaveChat{"chat77"});
  auto leave = h.portal.requests_for("im.v2.Chat.deleteUser");
  ASSERT_EQ(leave.size(), 1u);
  EXPECT_EQ(leave[0].form_value("dialogId"), "chat77");
  EXPECT_EQ(leave[0].form_value("userId"), std::to_string(kOwn));
  EXPECT_EQ(events_of<ev::ChatActionResult>(h.events()),
            (std::vector<ev::ChatActionResult>{{"Вы вышли из чата", "chat77", true}}));
}

TEST_F(ChatActions, DeleteThatThePortalRefusesButLetsHideSaysTheChatIsOnlyHidden) {
  cache_chats({cached_chat("chat7"), cached_chat("chat9")});
  h.portal.script("im.v2.Chat.delete", ScriptedReply::result("true"));
  h.dispatch(cmd::DeleteChat{"chat7"});
  EXPECT_EQ(events_of<ev::ChatActionResult>(h.events()),
            (std::vector<ev::ChatActionResult>{{"Чат удалён", "chat7", true}}));
  EXPECT_TRUE(h.portal.requests_for("im.recent.hide").empty());
  EXPECT_FALSE(cached("chat7"));

  // The refused delete is followed by a hide. When that works, the result is a failure that still
  // names the dialog, because the row is gone locally although the chat exists.
  h.portal.script("im.v2.Chat.delete", ScriptedReply::error("ACCESS_DENIED", "нельзя"));
  h.portal.script("im.recent.hide", ScriptedReply::result("true"));
  h.dispatch(cmd::DeleteChat{"chat9"});
  auto hidden = events_of<ev::ChatActionResult>(h.events());
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_TRUE(hidden[0].text.starts_with("Чат скрыт только у вас: ")) << hidden[0].text;
  EXPECT_NE(hidden[0].text.find("нельзя"), std::string::npos) << "the delete call's error is shown";
  EXPECT_FALSE(hidden[0].success) << "the chat still exists for everyone";
  EXPECT_EQ(hidden[0].dialog_id, "chat9") << "it left the list";
  EXPECT_FALSE(cached("chat9"));

  cache_chats({cached_chat("chat8")});
  // The two refusals have different texts so the test can tell that the delete error, not the hide
  // error, reaches the user. The row stays, as neither call took effect.
  h.portal.script("im.v2.Chat.delete", ScriptedReply::error("ACCESS_DENIED", "нельзя удалить"));
  h.portal.script("im.recent.hide", ScriptedReply::error("ACCESS_DENIED", "нельзя скрыть"));
  h.dispatch(cmd::DeleteChat{"chat8"});
  auto results = events_of<ev::ChatActionResult>(h.events());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].text.starts_with("Не удалось удалить: ")) << results[0].text;
  EXPECT_NE(results[0].text.find("нельзя удалить"), std::string::npos) << "the delete call's error is shown";
  EXPECT_FALSE(results[0].success);
  EXPECT_TRUE(cached("chat8"));
}

TEST_F(ChatActions, RenameMuteAndPinAreMirroredInTheCachedRow) {
  cache_chats({cached_chat("chat9")});
  h.portal.set_method_reply("im.chat.updateTitle", ScriptedReply::result("true"));
  h.portal.set_method_reply("im.chat.mute", ScriptedReply::result("true"));
  h.portal.set_method_reply("im.v2.Chat.pin", ScriptedReply::result("true"));
  h.dispatch(cmd::RenameChat{"chat9", "Новое имя"});
  h.dispatch(cmd::MuteChat{"chat9", true});
  h.dispatch(cmd::PinChat{"chat9", true});
  auto events = h.events();
  EXPECT_EQ(event_names(events), (Names{"ChatsLoaded", "ChatActionResult", "ChatsLoaded", "ChatActionResult",
                                        "ChatsLoaded", "ChatActionResult"}));
  // No dialog id is set, in contrast to leaving and deleting, where the id names a chat that has
  // left the list.
  EXPECT_EQ(events_of<ev::ChatActionResult>(events),
            (std::vector<ev::ChatActionResult>{{"Чат переименован", std::nullopt, true},
                                               {"Уведомления отключены", std::nullopt, true},
                                               {"Чат закреплён", std::nullopt, true}}));
  auto row = cached("chat9");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->title, "Новое имя");
  EXPECT_TRUE(row->muted);
  EXPECT_TRUE(row->pinned);

  // A scripted reply is served before the standing one set above, so this single call fails.
  h.portal.script("im.chat.mute", ScriptedReply::error("ACCESS_DENIED", "нет"));
  h.dispatch(cmd::MuteChat{"chat9", false});
  auto failed = events_of<ev::ChatActionResult>(h.events());
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].text.starts_with("Не удалось изменить уведомления: ")) << failed[0].text;
  EXPECT_TRUE(cached("chat9")->muted) << "a failed call changes nothing";
}

TEST_F(ChatActions, MarkingTheOpenChatUnreadClosesItAndForgetsTheStoredOpenDialog) {
  cache_chats({cached_chat("chat9")});
  open("chat9");
  // open() touches the worker's state but not the stored value, so the cache entry is written
  // here; otherwise the later check for its absence would pass without proving anything.
  ASSERT_TRUE(set_open_dialog(h.cache(), std::string("chat9")));
  h.portal.script("im.v2.Chat.unread", ScriptedReply::result("true"));
  h.dispatch(cmd::SetUnreadMark{"chat9"});
  auto events = h.events();
  EXPECT_EQ(event_names(events), (Names{"MarkedUnread", "ChatsLoaded", "FoldersLoaded"}));
  EXPECT_EQ(std::get<ev::MarkedUnread>(events[0]), (ev::MarkedUnread{"chat9", std::nullopt, true}));
  EXPECT_FALSE(h.state().open_dialog);
  EXPECT_EQ(meta_get(h.cache(), kMetaOpenDialog).value(), std::nullopt);
  EXPECT_TRUE(cached("chat9")->unread_marked);
}

// The chat-list rounds' calls of the notification choice since the last call, with the dialog it was
// told is open.
Names chat_list_notifications(NotificationLog& log) {
  Names out;
  // A line containing " open=chat9" is cut to start at "open=chat9": find() points at the space
  // and the 1 skips it. With no such part, npos + 1 wraps to 0 and the whole line is kept.
  for (std::string& line : log.take())
    if (line.starts_with("chat_list ")) out.push_back(line.substr(line.find(" open=") + 1));
  return out;
}

TEST_F(ChatActions, ChatListNotificationsGoOnAfterTheOpenChatIsClosedAndAfterSigningInAgain) {
  cache_chats({cached_chat("chat7"), cached_chat("chat8"), cached_chat("chat9")});
  h.portal.set_method_reply("im.v2.Chat.unread", ScriptedReply::result("true"));
  h.portal.set_method_reply("im.v2.Chat.deleteUser", ScriptedReply::result("true"));
  h.portal.set_method_reply("im.v2.Chat.delete", ScriptedReply::result("true"));
  // Moves the clock 11 s so that sync() runs another chat-list round, and returns what that round
  // told the notification choice.
  auto next_round = [&] {
    h.advance(std::chrono::seconds(11));
    h.sync();
    return chat_list_notifications(*h.notes);
  };
  h.notes->take();
  open("chat9");
  EXPECT_EQ(next_round(), (Names{"open=chat9"}));

  struct Close {
    const char* name;
    std::string dialog_id;
    WorkerCommand command;
  };
  // Each command gets its own chat, because leaving and deleting remove the row.
  const Close closes[] = {{"mark unread", "chat9", cmd::SetUnreadMark{"chat9"}},
                          {"leave", "chat8", cmd::LeaveChat{"chat8"}},
                          {"delete", "chat7", cmd::DeleteChat{"chat7"}}};
  for (const Close& close : closes) {
    SCOPED_TRACE(close.name);
    open(close.dialog_id);
    h.dispatch(close.command);
    EXPECT_FALSE(h.state().open_dialog);
    h.generation.bump();  // the GUI closes the dialog on the result
    h.events();
    h.notes->take();
    // "-" stands for no open dialog. The round is repeated to show that notifications keep coming;
    // a dropped round would return an empty list.
    EXPECT_EQ(next_round(), (Names{"open=-"}));
    EXPECT_EQ(next_round(), (Names{"open=-"}));
  }

  open("chat9");
  h.generation.bump();  // the GUI's sign-out reset
  h.dispatch(cmd::Logout{});
  // The browser code, the token reply and the user must all be queued before Login, which runs the
  // whole sign-in within its one dispatch.
  h.browser_returns("code-again");
  h.portal.script_token("authorization_code",
                        ScriptedReply::json(200, token_reply_json("a2", "r2", 3600, "", kOwn)));
  h.script_user();
  h.dispatch(cmd::Login{});
  ASSERT_TRUE(h.state().session);
  h.notes->take();
  EXPECT_EQ(next_round(), (Names{"open=-"}));
  open("chat9");
  EXPECT_EQ(next_round(), (Names{"open=chat9"}));
}

TEST_F(ChatActions, SearchStoresTheFoundUsersAndAsksForTwenty) {
  h.portal.script("im.search.user.list",
                  ScriptedReply::result("[" + user_json(5, "Анна") + "," + user_json(6, "Борис") + "]"));
  h.dispatch(cmd::SearchUsers{"ан"});
  auto found = events_of<ev::UsersFound>(h.events());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].query, "ан");
  ASSERT_EQ(found[0].users.size(), 2u);
  EXPECT_EQ(found[0].users[1].name, "Борис");
  EXPECT_FALSE(found[0].error);
  auto req = h.portal.requests_for("im.search.user.list");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].form_value("LIMIT"), "20");
  EXPECT_EQ(req[0].form_value("FIND"), "ан");
  EXPECT_TRUE(load_user(h.cache(), 6).value());
}

TEST_F(ChatActions, NotificationSettingOfAnotherAccountIsIgnored) {
  h.notes->take();
  // The command names the account it was made for; kOwn + 1 is not the signed-in one, so it
  // produces neither an event nor an entry in the notification log.
  h.dispatch(cmd::SaveNotificationPrefs{kOwn + 1, NotificationSetting::Enabled, true});
  EXPECT_TRUE(h.events().empty());
  EXPECT_TRUE(h.notes->take().empty());

  h.dispatch(cmd::SaveNotificationPrefs{kOwn, NotificationSetting::Sound, true});
  auto loaded = events_of<ev::NotificationPrefsLoaded>(h.events());
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_TRUE(loaded[0].prefs.sound);
  EXPECT_FALSE(loaded[0].notice);
  h.dispatch(cmd::SaveNotificationPrefs{kOwn, NotificationSetting::ShowText, true});
  loaded = events_of<ev::NotificationPrefsLoaded>(h.events());
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_TRUE(loaded[0].prefs.sound) << "a change starts from the settings in force";
  EXPECT_TRUE(loaded[0].prefs.show_text);
}

}  // namespace
}  // namespace qov::test
