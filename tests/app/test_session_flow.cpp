#include <gtest/gtest.h>

#include "app/composer.hpp"
#include "app/session.hpp"
#include "support/app_harness.hpp"

namespace qov {
namespace {

using testing::AppHarness;
using testing::make_chat;
using testing::make_message;
using testing::make_user;

const User kAnna = make_user(7, "Анна");

TEST(SignIn, LoginPressedTwiceSendsOneLogin) {
  AppHarness h;
  h.start();
  h.step(msg::LoginPressed{});
  h.step(msg::LoginPressed{});
  EXPECT_EQ(h.commands->count<cmd::Login>(), 1u);
  EXPECT_EQ(h.app->login_state, LoginState(login::Running{}));
}

TEST(SignIn, WithoutSettingsTheButtonNeverShowsARunningSignIn) {
  AppHarness h;
  h.init.settings_error = std::string("нет настроек");
  h.commands->fail = true;  // main starts no worker without settings
  h.start();
  h.step(msg::LoginPressed{});
  EXPECT_EQ(h.app->login_state, LoginState(login::NeedsSetup{"нет настроек"}));
}

TEST(SignIn, AGoneWorkerLeavesTheButtonUsable) {
  AppHarness h;
  h.init.startup_note = std::string("заметка");
  h.start();
  h.commands->fail = true;
  h.step(msg::LoginPressed{});
  EXPECT_EQ(h.app->login_state, LoginState(login::Idle{"заметка"}));
}

TEST(SignIn, LinkReadyThenCopyThenSignedInAndReady) {
  AppHarness h;
  h.start();
  EXPECT_TRUE(h.step(msg::CopyLoginLink{}).empty());  // not yet LinkReady
  h.step(msg::LoginPressed{});
  h.event(ev::LoginLinkReady{"https://portal/auth?x=1"});
  AppTask copy = h.step(msg::CopyLoginLink{});
  ASSERT_EQ(copy.effects.size(), 1u);
  EXPECT_EQ(std::get<AppTask::WriteClipboard>(copy.effects[0]).text, "https://portal/auth?x=1");
  h.app->error_line = std::string("старое");
  h.sign_in(kAnna, "s-1");
  EXPECT_EQ(h.app->own_user, kAnna);
  EXPECT_EQ(h.app->session_stamp, (SessionStamp{"s-1", 7}));
  EXPECT_EQ(h.app->login_state, LoginState(login::Idle{}));
  EXPECT_FALSE(h.app->error_line);
  EXPECT_TRUE(h.app->personal_folders.awaiting_initial_load);
  EXPECT_EQ(h.history->users.back(), std::optional<std::int64_t>(7));
  h.event(ev::SignedIn{kAnna});
  EXPECT_EQ(h.app->session_stamp, (SessionStamp{"s-1", 7}));
}

// A session on a cache in memory says why on the error line; the sign-in that follows keeps it.
TEST(SignIn, SessionWithoutACacheSaysSoOnTheErrorLine) {
  AppHarness h;
  h.start();
  const std::string notice = "Работа без кэша: Не удалось создать папку /d/accounts/p/7: Not a directory";
  h.event(ev::SessionReady{kAnna, "s-1", notice});
  EXPECT_EQ(h.app->error_line, notice);
  EXPECT_EQ(h.app->login_state, LoginState(login::Idle{}));
  h.event(ev::SignedIn{kAnna, notice});
  EXPECT_EQ(h.app->error_line, notice);
  h.event(ev::SessionReady{kAnna, "s-2", std::nullopt});
  EXPECT_FALSE(h.app->error_line);
}

TEST(SignIn, SignedInAsAnotherUserClearsTheShownAccountFirst) {
  AppHarness h;
  h.init.own_user = kAnna;
  h.init.chats = {make_chat("1")};
  h.init.open_dialog_id = std::string("1");
  h.init.messages = {make_message("1", 5, 1, "x")};
  h.start();
  const std::uint64_t before = h.generation.current();
  h.event(ev::SignedIn{make_user(8, "Борис")});
  EXPECT_TRUE(h.app->chats.empty());
  EXPECT_TRUE(h.app->messages.empty());
  EXPECT_FALSE(h.app->open_dialog_id);
  EXPECT_EQ(h.app->own_user->id, 8);
  EXPECT_GT(h.generation.current(), before);
}

TEST(Session, RepeatedReadyKeepsPendingSendsANewSessionDropsThem) {
  AppHarness h;
  h.start();
  h.sign_in(kAnna, "s-1");
  h.event(ev::ChatsLoaded{{make_chat("1")}});
  h.open_dialog("1");
  h.type("привет");
  h.step(msg::SendPressed{});
  ASSERT_EQ(h.app->pending_local_ids.size(), 1u);
  h.sign_in(kAnna, "s-1");
  EXPECT_EQ(h.app->pending_local_ids.size(), 1u);
  EXPECT_EQ(h.app->messages.size(), 1u);
  h.sign_in(kAnna, "s-2");
  EXPECT_TRUE(h.app->pending_local_ids.empty());
  EXPECT_TRUE(h.app->messages.empty());
}

TEST(SignOut, LogoutResetsTheSessionButKeepsTheListUntilSignedOut) {
  AppHarness h;
  h.start();
  h.sign_in(kAnna);
  h.event(ev::ChatsLoaded{{make_chat("1"), make_chat("2")}});
  h.open_dialog("1");
  h.type("черновик");
  const std::uint64_t g = h.generation.current();
  h.step(msg::LogoutPressed{});
  EXPECT_EQ(h.commands->count<cmd::Logout>(), 1u);
  EXPECT_EQ(h.generation.current(), g + 1);
  EXPECT_FALSE(h.app->session_stamp);
  EXPECT_TRUE(h.app->composer.text().empty());
  EXPECT_EQ(h.app->dialog_open, DialogOpenState{});
  EXPECT_EQ(h.app->chats.size(), 2u);
  EXPECT_TRUE(h.app->own_user);
  EXPECT_GE(h.media->stops, 1);
  EXPECT_EQ(h.history->users.back(), std::nullopt);

  h.app->error_line = std::string("ошибка");
  h.app->connection_text = "нет связи";
  h.event(ev::SignedOut{"Вы вышли", std::nullopt});
  EXPECT_FALSE(h.app->own_user);
  EXPECT_TRUE(h.app->chats.empty());
  EXPECT_FALSE(h.app->open_dialog_id);
  EXPECT_FALSE(h.app->error_line);
  EXPECT_TRUE(h.app->connection_text.empty());
  EXPECT_EQ(h.app->login_state, LoginState(login::Idle{"Вы вышли"}));
}

TEST(SignOut, SecondNoticeShowsTheSetupState) {
  AppHarness h;
  h.start();
  h.event(ev::SignedOut{"первое", "настройте портал"});
  EXPECT_EQ(h.app->login_state, LoginState(login::NeedsSetup{"настройте портал"}));
  h.event(ev::SignedOut{std::nullopt, std::nullopt});
  EXPECT_EQ(h.app->login_state, LoginState(login::Idle{}));
}

TEST(SessionExpiry, SignsOutButKeepsTheStatusLines) {
  AppHarness h;
  h.start();
  h.sign_in(kAnna);
  h.event(ev::ChatsLoaded{{make_chat("1")}});
  h.app->error_line = std::string("ошибка");
  h.app->info_line = std::string("инфо");
  h.event(ev::SessionExpired{"Сессия истекла, войдите заново"});
  EXPECT_FALSE(h.app->own_user);
  EXPECT_TRUE(h.app->chats.empty());
  EXPECT_EQ(h.app->error_line, "ошибка");
  EXPECT_EQ(h.app->info_line, "инфо");
  EXPECT_EQ(h.app->login_state, LoginState(login::Idle{"Сессия истекла, войдите заново"}));
}

TEST(ChatList, OrderIsPinnedThenNewerThenDialogIdBytes) {
  std::vector<Chat> chats = {make_chat("9", 5), make_chat("10", 5), make_chat("old", 1), make_chat("p", 0)};
  chats[3].pinned = true;
  sort_chats_for_list(chats);
  std::vector<std::string> ids;
  for (const Chat& c : chats) ids.push_back(c.dialog_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"p", "10", "9", "old"}));
}

TEST(ChatList, PresenceOfTheOpenPersonalDialogFollowsItsEntryAndSurvivesAnEntryWithout) {
  AppHarness h;
  h.start();
  h.sign_in(kAnna);
  Chat peer = make_chat("15");
  peer.kind = "user";
  peer.presence = UserPresence{15, kPresenceOnline, std::nullopt};
  h.event(ev::ChatsLoaded{{peer}});
  h.open_dialog("15");
  ASSERT_TRUE(h.app->dialog_presence);
  EXPECT_EQ(h.app->dialog_presence->status, kPresenceOnline);
  peer.presence.reset();
  h.event(ev::ChatsLoaded{{peer}});
  ASSERT_TRUE(h.app->dialog_presence);                            // kept
  peer.presence = UserPresence{99, kPresenceAway, std::nullopt};  // another user's snapshot
  h.event(ev::ChatsLoaded{{peer}});
  EXPECT_FALSE(h.app->dialog_presence);
}

TEST(Connection, OnlineStatusAfterOfflineHidesTheOfflineLine) {
  AppHarness h;
  h.start();
  h.event(ev::ConnectionStatus{"нет связи", false});
  EXPECT_FALSE(h.app->online);
  h.event(ev::ConnectionStatus{"", true});
  EXPECT_TRUE(h.app->online);
  EXPECT_TRUE(h.app->connection_text.empty());
}

TEST(WorkerEvents, EveryEventStampsTheTime) {
  AppHarness h;
  h.start();
  h.clock.advance(std::chrono::milliseconds(5000));
  h.event(ev::ReadAllProgress{1, 2});
  EXPECT_EQ(h.app->now_ms, h.clock.now_unix_ms());
}

}  // namespace
}  // namespace qov
