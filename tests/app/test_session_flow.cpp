/*
 * Runs whole sign-in, sign-out and account-change sequences against an AppHarness and reads the
 * outcome from the App state, the recorded commands, the generation counter, the history and the
 * media. User actions go in through step() and worker reports through event(), both after start(),
 * while init is filled before it. Two helpers serve the account-change tests: one fills the panels
 * of a first account, the other checks that none of it is left. The last tests cover the chat list
 * order, presence, the connection line and the event clock.
 */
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

// The refused command must not leave the state at Running, or the button would wait for a worker
// that cannot answer; it falls back to Idle with the startup note as its text.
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
  // Planted so that the check below proves the sign-in removes an old error, rather than finding a
  // line that was never set.
  h.app->error_line = std::string("старое");
  h.sign_in(kAnna, "s-1");
  EXPECT_EQ(h.app->own_user, kAnna);
  EXPECT_EQ(h.app->session_stamp, (SessionStamp{"s-1", 7}));
  EXPECT_EQ(h.app->login_state, LoginState(login::Idle{}));
  EXPECT_FALSE(h.app->error_line);
  EXPECT_TRUE(h.app->personal_folders.awaiting_initial_load);
  EXPECT_EQ(h.history->users.back(), std::optional<std::int64_t>(7));
  // SignedIn for the user already shown must not reset the session: the stamp s-1 with id 7 stays
  // as the sign-in left it.
  h.event(ev::SignedIn{kAnna});
  EXPECT_EQ(h.app->session_stamp, (SessionStamp{"s-1", 7}));
}

// A session on a cache in memory says why for as long as it runs: opening a dialog or dismissing an
// error does not hide it; the sign-in that follows keeps it.
TEST(SignIn, SessionWithoutACacheKeepsSayingSoWhateverIsOpened) {
  AppHarness h;
  const std::string notice = "Работа без кэша: Не удалось создать папку /d/accounts/p/7: Not a directory";
  h.init.own_user = kAnna;
  h.init.chats = {make_chat("1")};
  h.init.no_cache_notice = notice;
  h.start();
  EXPECT_EQ(h.app->no_cache_notice, notice) << "told from the first frame";
  h.event(ev::SessionReady{kAnna, "s-1", notice});
  EXPECT_EQ(h.app->no_cache_notice, notice);
  EXPECT_EQ(h.app->login_state, LoginState(login::Idle{}));
  h.step(msg::OpenDialog{"1"});
  h.step(msg::DismissError{});
  EXPECT_EQ(h.app->no_cache_notice, notice);
  h.event(ev::SignedIn{kAnna, notice});
  EXPECT_EQ(h.app->no_cache_notice, notice);
  h.event(ev::SessionReady{kAnna, "s-2", std::nullopt});
  EXPECT_FALSE(h.app->no_cache_notice);
  // Sets the notice again, since it was just cleared and the SignedOut check would otherwise pass
  // without testing anything.
  h.event(ev::SessionReady{kAnna, "s-3", notice});
  h.event(ev::SignedOut{"", std::nullopt});
  EXPECT_FALSE(h.app->no_cache_notice);
}

// The same event that keeps the session for user 7 must clear it for user 8. Chats, messages and
// the open dialog all go, and the generation counter rises, so work tagged with the old value can
// be told apart.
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

// The stamp decides what survives. Ready with s-1 again equals the current stamp, so the message
// being sent and its pending id stay; s-2 differs, though the user is the same, so both go.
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

// Logout happens in two steps. The press at once drops the stamp, the draft and the dialog's open
// state and stops the media, while the chats and the user stay; the SignedOut event then removes
// those too.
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

  // Both lines are set only now, after the press, so their clearing is due to SignedOut alone.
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

// Everything the first account had open, filled in as its answers would leave it.
void fill_open_panels(AppHarness& h) {
  h.sign_in(kAnna, "s-anna");
  h.event(ev::ChatsLoaded{{make_chat("chat5"), make_chat("2")}});
  h.open_dialog("chat5");
  h.event(ev::MessagesMerged{"chat5", {make_message("chat5", 5, 7, "старое")}, {}});
  ChatInfo info;
  info.dialog_id = "chat5";
  info.title = "Группа Анны";
  // From here on fields are written straight into the App instead of being driven by events. Each
  // value differs from the cleared one expected later, so a missed reset shows up.
  h.app->chat_info = info;
  h.app->chat_info_open = true;
  h.app->chat_info_requested = true;
  h.app->chat_info_error = std::string("ошибка панели");
  ChatMember vera;
  vera.user_id = 9;
  vera.name = "Вера";
  h.app->members = {vera};
  h.app->members_cursor = std::string("next");
  h.app->new_chat_open = true;
  h.app->new_chat_group_mode = true;
  h.app->new_chat_searching = true;
  h.app->new_chat = NewChatState{"ве", {make_user(9, "Вера")}, "группа", {make_user(9, "Вера")}, "ошибка"};
  h.app->chat_search_open = true;
  h.app->chat_search_running = true;
  h.app->chat_search = ChatSearchState{"старое", {make_message("chat5", 5, 7, "старое")}, std::nullopt};
  h.app->rename_text = std::string("Группа Анны");
  h.app->message_menu = MessageMenu{true, 5};
  h.app->read_all = ReadAllProgress{true, 1, 3};
  h.app->read_all_candidates = {"chat5", "2"};
  h.app->more_history = true;
  h.app->loading_older = true;
  h.app->chat_filter = "груп";
  h.app->folder_chats = {make_chat("chat5")};
  h.app->folder_cursor = std::string("c1");
  h.app->folder_has_more = true;
  h.app->folder_page_error = std::string("ошибка папки");
  h.app->file_states[41] = preview::Failed{};
}

// Mirrors the helper above field by field. A new per-account field needs a line in both places,
// because a field left at its default there passes here without proving a reset. Of read_all only
// the running flag is compared.
void expect_nothing_of_the_first_account(const App& app) {
  EXPECT_FALSE(app.chat_info_open);
  EXPECT_FALSE(app.chat_info_requested);
  EXPECT_FALSE(app.chat_info);
  EXPECT_FALSE(app.chat_info_error);
  EXPECT_TRUE(app.members.empty());
  EXPECT_FALSE(app.members_cursor);
  EXPECT_FALSE(app.new_chat_open);
  EXPECT_FALSE(app.new_chat_group_mode);
  EXPECT_FALSE(app.new_chat_searching);
  EXPECT_EQ(app.new_chat, NewChatState{});
  EXPECT_FALSE(app.chat_search_open);
  EXPECT_FALSE(app.chat_search_running);
  EXPECT_EQ(app.chat_search, ChatSearchState{});
  EXPECT_FALSE(app.rename_text);
  EXPECT_EQ(app.message_menu, MessageMenu{});
  EXPECT_FALSE(app.read_all.running);
  EXPECT_TRUE(app.read_all_candidates.empty());
  EXPECT_FALSE(app.more_history);
  EXPECT_FALSE(app.loading_older);
  EXPECT_TRUE(app.chat_filter.empty());
  EXPECT_TRUE(app.folder_chats.empty());
  EXPECT_FALSE(app.folder_cursor);
  EXPECT_FALSE(app.folder_has_more);
  EXPECT_FALSE(app.folder_page_error);
  EXPECT_TRUE(app.file_states.empty());
  EXPECT_TRUE(app.chats.empty());
  EXPECT_TRUE(app.messages.empty());
  EXPECT_FALSE(app.open_dialog_id);
}

// Each road leads from a filled account 7 to account 8 and must end in the same empty state. They
// differ in whether a logout, an expiry or nothing at all comes before the new user.
TEST(AccountChange, NothingOfThePreviousAccountStaysOnAnyRoad) {
  const User boris = make_user(8, "Борис");
  struct Road {
    const char* name;
    void (*run)(AppHarness&, const User&);
  };
  const Road roads[] = {
      {"logout, signed out, ready as another user",
       [](AppHarness& h, const User& u) {
         h.step(msg::LogoutPressed{});
         h.event(ev::SignedOut{std::nullopt, std::nullopt});
         h.sign_in(u, "s-boris");
       }},
      {"expired, signed in as another user",
       [](AppHarness& h, const User& u) {
         // No SignedOut follows here, so the expiry and the SignedIn have to do the clearing
         // between them.
         h.event(ev::SessionExpired{"Сессия истекла, войдите заново"});
         h.event(ev::SignedIn{u});
       }},
      {"signed in as another user at once", [](AppHarness& h, const User& u) { h.event(ev::SignedIn{u}); }},
      {"ready as another user at once", [](AppHarness& h, const User& u) { h.sign_in(u, "s-boris"); }},
  };
  for (const Road& road : roads) {
    // The shared checks sit in another function, so the trace adds the road's name to each
    // failure.
    SCOPED_TRACE(road.name);
    AppHarness h;
    h.start();
    fill_open_panels(h);
    road.run(h, boris);
    expect_nothing_of_the_first_account(*h.app);
    EXPECT_EQ(h.app->own_user, boris);
  }
}

// Unlike the first logout test, this one starts with panels open. They close at the press, but the
// two chats, the open dialog chat5 and its one message stay.
TEST(SignOut, LogoutClosesTheSessionsPanelsButKeepsTheList) {
  AppHarness h;
  h.start();
  fill_open_panels(h);
  h.step(msg::LogoutPressed{});
  EXPECT_FALSE(h.app->chat_info_open);
  EXPECT_TRUE(h.app->members.empty());
  EXPECT_FALSE(h.app->new_chat_open);
  EXPECT_EQ(h.app->new_chat, NewChatState{});
  EXPECT_FALSE(h.app->chat_search_open);
  EXPECT_EQ(h.app->chats.size(), 2u);
  EXPECT_EQ(h.app->open_dialog_id, "chat5");
  EXPECT_EQ(h.app->messages.size(), 1u);
}

// The second field wins over the first: with both given the state is NeedsSetup and the first text
// is not shown. A later event with neither resets it to an Idle without text.
TEST(SignOut, SecondNoticeShowsTheSetupState) {
  AppHarness h;
  h.start();
  h.event(ev::SignedOut{"первое", "настройте портал"});
  EXPECT_EQ(h.app->login_state, LoginState(login::NeedsSetup{"настройте портал"}));
  h.event(ev::SignedOut{std::nullopt, std::nullopt});
  EXPECT_EQ(h.app->login_state, LoginState(login::Idle{}));
}

// Unlike SignedOut, which clears error_line, an expiry keeps both status lines; the account and
// its chats go all the same, and the event's text becomes the Idle note.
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

// Traced: p leads as pinned despite its 0. 10 and 9 tie on 5, and as bytes '1' sorts before '9',
// so 10 comes first, the reverse of numeric order. old has only 1 and ends the list.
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
  // The presence belongs to user 15, the same number as the dialog id, so it counts as the peer's;
  // the one for 99 further down does not match and clears it.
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
  // Without the advance, a time stamped at start() could already equal the clock and the check
  // would prove nothing about the event.
  h.clock.advance(std::chrono::milliseconds(5000));
  h.event(ev::ReadAllProgress{1, 2});
  EXPECT_EQ(h.app->now_ms, h.clock.now_unix_ms());
}

}  // namespace
}  // namespace qov
