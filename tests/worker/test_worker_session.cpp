// Session start, sign-in, sign-out, expiry and the session-stamp check, driven through the harness.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "auth/login.hpp"
#include "cache/chats.hpp"
#include "support/worker_harness.hpp"
#include "worker/session.hpp"

namespace qov::test {
namespace {

using Names = std::vector<std::string>;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The text of ConnectionStatus after a failed round: the name of the step that failed, a colon,
// then the offline message.
constexpr std::string_view kOffline = "список чатов: Нет связи с порталом, показаны сохранённые данные";

// Walks the whole browser sign-in. One Login command waits for the browser, exchanges the code,
// reads the user and starts the session, and the first round follows, so all replies must be
// scripted before the dispatch.
TEST(WorkerSignIn, BrowserSignInPostsTheSessionEventsInOrderAndStoresTheTokens) {
  WorkerHarness h;
  ASSERT_TRUE(h.portal.ok());
  h.start();
  // Without stored tokens the start posts nothing at all; the session begins with the Login
  // command.
  EXPECT_TRUE(h.events().empty());

  h.browser_returns("code-1");
  h.portal.script_token(
      "authorization_code",
      ScriptedReply::json(200, token_reply_json("a1", "r1", 3600, "", WorkerHarness::kUserId)));
  h.script_user();
  h.quiet_portal();
  h.dispatch(cmd::Login{});

  auto events = h.events();
  // The order is part of the contract: the sign-in events run from LoginLinkReady to SignedIn, and
  // the last three come from the first round.
  EXPECT_EQ(event_names(events),
            (Names{"LoginLinkReady", "SessionReady", "PersonalFoldersLoaded", "NotificationPrefsLoaded",
                   "SignedIn", "ChatsLoaded", "ConnectionStatus", "FoldersLoaded"}));
  const auto* ready = find_event<ev::SessionReady>(events);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->user.name, "Анна Петрова");
  // The GUI must learn the same uuid the worker keeps, because commands are later checked against
  // that stamp.
  EXPECT_EQ(ready->session_uuid, h.stamp().uuid);
  const auto* folders = find_event<ev::PersonalFoldersLoaded>(events);
  ASSERT_NE(folders, nullptr);
  EXPECT_EQ(folders->session_uuid, h.stamp().uuid);
  EXPECT_EQ(folders->session_user_id, WorkerHarness::kUserId);
  EXPECT_EQ(*find_event<ev::ConnectionStatus>(events), (ev::ConnectionStatus{"", true}));
  EXPECT_TRUE(h.tokens_stored());
  EXPECT_TRUE(std::filesystem::exists(h.cache_file()));
  EXPECT_EQ(h.portal.token_request_count("authorization_code"), 1u);
}

// The code exchange succeeds, but the portal refuses the first call made with the new tokens. No
// SessionReady may be posted, and the tokens must not stay behind for the next start.
TEST(WorkerSignIn, TokensRefusedByThePortalAfterTheExchangeAreDeletedWithTheCheckNotice) {
  WorkerHarness h;
  h.start();
  h.browser_returns("code-2");
  h.portal.script_token(
      "authorization_code",
      ScriptedReply::json(200, token_reply_json("a1", "r1", 3600, "", WorkerHarness::kUserId)));
  h.refuse_session("im.user.get");
  h.dispatch(cmd::Login{});
  auto events = h.events();
  ASSERT_EQ(event_names(events), (Names{"LoginLinkReady", "SignedOut"}));
  EXPECT_EQ(std::get<ev::SignedOut>(events[1]),
            (ev::SignedOut{std::string(kLoginCheckFailedText), std::nullopt}));
  EXPECT_FALSE(h.tokens_stored());
  EXPECT_FALSE(h.state().session);
}

TEST(WorkerSignIn, BrowserThatNeverReturnsEndsInTheTimeoutNotice) {
  WorkerHarness h;
  ManualClock login_clock;  // the 180 s pass in the wait's own polling sleeps
  WorkerConfig c = h.config();
  // The login wait gets a clock of its own, which moves only when the wait sleeps, so three
  // minutes pass without real waiting.
  c.seams.login_clock = &login_clock;
  h.start_with(std::move(c));
  h.dispatch(cmd::Login{});
  auto events = h.events();
  ASSERT_EQ(event_names(events), (Names{"LoginLinkReady", "SignedOut"}));
  // The notice is the timeout text after format_oauth_error has wrapped it as a rejected sign-in,
  // so the bare constant would not match.
  EXPECT_EQ(std::get<ev::SignedOut>(events[1]).notice,
            format_oauth_error(OAuthError::rejected(std::string(kLoginTimeoutText))));
  EXPECT_GE(login_clock.slept_ms(), 180'000);
  EXPECT_FALSE(h.state().session);
}

// The same refusal as after a browser sign-in, but met at start with stored tokens. SignedOut then
// carries no notice, and neither the session nor its stamp survives.
TEST(WorkerStart, StoredTokensTheAccountRejectsAreClearedAndSignOutCarriesNoText) {
  WorkerHarness h;
  h.store_tokens(h.tokens());
  h.refuse_session("im.user.get");
  h.start(h.tokens());
  auto events = h.events();
  ASSERT_EQ(event_names(events), (Names{"SignedOut"}));
  EXPECT_EQ(std::get<ev::SignedOut>(events[0]), (ev::SignedOut{}));
  EXPECT_FALSE(h.tokens_stored());
  EXPECT_FALSE(h.state().session);
  EXPECT_FALSE(h.state().session_stamp);
}

TEST(WorkerStart, UnreachablePortalWithoutCacheStartsAsPlaceholderUserAndReportsOffline) {
  WorkerHarness h;
  // Every request without a script of its own now loses its connection, the read of the own user
  // included.
  h.portal.set_default_reply(ScriptedReply::dropped());
  h.start(h.tokens(42));
  auto events = h.events();
  // The round ends at the chat list's network failure: the folder step is not tried.
  EXPECT_EQ(event_names(events),
            (Names{"SessionReady", "PersonalFoldersLoaded", "NotificationPrefsLoaded", "ConnectionStatus"}));
  EXPECT_EQ(h.portal.requests_for("im.v2.Folder.list").size(), 0u);
  const auto* ready = find_event<ev::SessionReady>(events);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->user.id, 42);
  // With neither portal nor cache to name the user, the name is built from the id in the tokens,
  // here 42.
  EXPECT_EQ(ready->user.name, "Пользователь 42");
  EXPECT_EQ(*find_event<ev::ConnectionStatus>(events), (ev::ConnectionStatus{std::string(kOffline), false}));
  // The id in the tokens also picks the cache file, as the portal could not confirm another one.
  EXPECT_TRUE(std::filesystem::exists(h.cache_file(42)));
}

// The cache is seeded with the own user before the worker starts. The name found there wins over
// the placeholder built from the id.
TEST(WorkerStart, UnreachablePortalTakesTheOwnUserFromTheCache) {
  WorkerHarness h;
  {
    // The inner scope closes this handle before the worker opens the same file.
    auto db = open_cache(h.cache_file());
    ASSERT_TRUE(db);
    User own{WorkerHarness::kUserId, "Из кэша", "", "", "", ""};
    ASSERT_TRUE(upsert_users(*db, std::span<const User>(&own, 1)));
  }
  h.portal.set_default_reply(ScriptedReply::dropped());
  h.start(h.tokens());
  const auto* ready = find_event<ev::SessionReady>(h.events());
  ASSERT_TRUE(h.state().session);
  EXPECT_EQ(h.state().session->own_user.name, "Из кэша");
  (void)ready;
}

// The other half of the start from the cache: a sign-in has to write the own user's row itself,
// since no dialog is entered that could bring it in.
TEST(WorkerSignIn, TheOwnUserIsCachedAtSignInForAStartWithoutThePortal) {
  WorkerHarness h;
  h.start();
  h.browser_returns("code-3");
  h.portal.script_token(
      "authorization_code",
      ScriptedReply::json(200, token_reply_json("a1", "r1", 3600, "", WorkerHarness::kUserId)));
  h.script_user();
  h.quiet_portal();
  h.dispatch(cmd::Login{});
  // Opens the file anew, so the row is read from what was stored and not through the session's own
  // handle.
  auto db = open_cache(h.cache_file());
  ASSERT_TRUE(db);
  auto row = load_user(*db, WorkerHarness::kUserId);
  // Two things can be missing, so both are checked: the load itself can fail, and it can succeed
  // without finding a row.
  ASSERT_TRUE(row && *row) << "no dialog was opened, and the own user must still be cached";
  EXPECT_EQ((*row)->name, "Анна Петрова");
}

// A session begun offline under a placeholder name corrects it later. The first resync that
// reaches the portal updates the session, the cache and the GUI; the next one posts no further
// update.
TEST(WorkerStart, AStartWithoutThePortalTakesTheOwnNameWhenThePortalAnswers) {
  WorkerHarness h;
  h.portal.set_default_reply(ScriptedReply::dropped());
  h.start(h.tokens());
  ASSERT_EQ(h.state().session->own_user.name, "Пользователь 7");
  (void)h.events();

  // Brings the portal back: unscripted calls now succeed, and the user reply is scripted for the
  // read the resync makes.
  h.portal.set_default_reply(ScriptedReply::result("{}"));
  h.script_user();
  h.quiet_portal();
  h.dispatch(cmd::ResyncAll{});
  const auto events = h.events();
  const auto* updated = find_event<ev::OwnUserUpdated>(events);
  ASSERT_NE(updated, nullptr) << ::testing::PrintToString(event_names(events));
  EXPECT_EQ(updated->user.name, "Анна Петрова");
  // The update carries the uuid of the session that began offline; the name changes without a new
  // session.
  EXPECT_EQ(updated->session_uuid, h.stamp().uuid);
  EXPECT_EQ(h.state().session->own_user.name, "Анна Петрова");
  auto row = load_user(h.state().session->cache, WorkerHarness::kUserId);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->name, "Анна Петрова");

  h.dispatch(cmd::ResyncAll{});
  EXPECT_EQ(find_event<ev::OwnUserUpdated>(h.events()), nullptr) << "asked once";
}

// A damaged cache at start neither ends the stored session nor leaves the list empty: the file is
// moved aside and the first round reads the whole list from the portal into a fresh cache.
TEST(WorkerStart, DamagedCacheIsMovedAsideAndTheListIsReadAnewFromThePortal) {
  WorkerHarness h;
  h.store_tokens(h.tokens());
  // The worker has not run yet, so the account's folder must be made before the damaged file can
  // be put in it.
  std::filesystem::create_directories(h.cache_file().parent_path());
  { std::ofstream(h.cache_file(), std::ios::binary) << std::string(8192, 'x'); }
  h.script_user();
  h.quiet_portal();
  h.portal.script("im.recent.list", ScriptedReply::result(recent_list_json({{"chat1", "Команда", 1}})));
  h.start(h.tokens());
  auto events = h.events();
  const auto* ready = find_event<ev::SessionReady>(events);
  ASSERT_NE(ready, nullptr);
  // Replacing the damaged file works, so there is nothing to tell the user; the notice belongs to
  // sessions that have to run without a cache file.
  EXPECT_EQ(ready->cache_notice, std::nullopt);
  const auto* chats = find_event<ev::ChatsLoaded>(events);
  ASSERT_NE(chats, nullptr);
  ASSERT_EQ(chats->chats.size(), 1u);
  EXPECT_EQ(chats->chats[0].title, "Команда");
  // Reads the fresh cache and not the event, which proves that the list from the portal was stored
  // there too.
  EXPECT_EQ(load_chat_list(h.cache())->size(), 1u);
  bool moved = false;
  // Only the start of the name is compared, because the part after "cache.db.broken-" is not fixed
  // by this test.
  for (const auto& entry : std::filesystem::directory_iterator(h.cache_file().parent_path()))
    moved = moved || entry.path().filename().string().starts_with("cache.db.broken-");
  EXPECT_TRUE(moved);
  EXPECT_TRUE(h.tokens_stored());
}

// A cache that cannot be made (here a file where its folder belongs) leaves the session running on a
// cache in memory, says so once, and keeps the stored session; the browser sign-in ends the same.
TEST(WorkerStart, UnusableCacheFolderRunsTheSessionWithoutACacheAndSaysSo) {
  WorkerHarness h;
  h.store_tokens(h.tokens());
  // Makes only the folder above the account's own, which leaves that name free for the plain file
  // written next.
  std::filesystem::create_directories(h.cache_file().parent_path().parent_path());
  { std::ofstream(h.cache_file().parent_path()) << "not a folder"; }
  h.script_user();
  h.quiet_portal();
  h.portal.script("im.recent.list", ScriptedReply::result(recent_list_json({{"chat1", "Команда", 1}})));
  h.start(h.tokens());
  auto events = h.events();
  const auto* ready = find_event<ev::SessionReady>(events);
  ASSERT_NE(ready, nullptr);
  ASSERT_TRUE(ready->cache_notice.has_value());
  // The system's own error text follows the last colon and differs between platforms, so only the
  // part before it is compared.
  EXPECT_TRUE(ready->cache_notice->starts_with("Работа без кэша: Не удалось создать папку " +
                                               h.cache_file().parent_path().string() + ": "))
      << *ready->cache_notice;
  EXPECT_EQ(find_event<ev::SignedOut>(events), nullptr);
  const auto* chats = find_event<ev::ChatsLoaded>(events);
  ASSERT_NE(chats, nullptr);
  EXPECT_EQ(chats->chats.size(), 1u);
  EXPECT_TRUE(h.tokens_stored());
  ASSERT_TRUE(h.state().session);

  // Signs out to repeat the same obstacle through the browser path, where the notice arrives in
  // SignedIn instead of SessionReady.
  h.dispatch(cmd::Logout{});
  h.events();
  { std::ofstream(h.cache_file().parent_path()) << "not a folder"; }  // sign-out removed the first
  h.browser_returns("code-1");
  h.portal.script_token(
      "authorization_code",
      ScriptedReply::json(200, token_reply_json("a1", "r1", 3600, "", WorkerHarness::kUserId)));
  h.script_user();
  h.dispatch(cmd::Login{});
  events = h.events();
  const auto* signed_in = find_event<ev::SignedIn>(events);
  ASSERT_NE(signed_in, nullptr);
  EXPECT_TRUE(signed_in->cache_notice.has_value());
  EXPECT_TRUE(h.tokens_stored());
}

// The third argument starts the worker in locked mode. Compared with a normal start, only
// PersonalFoldersLoaded is missing; the chat list and the folders still load.
TEST(WorkerStart, LockedModePostsNoPersonalFolders) {
  WorkerHarness h;
  h.script_user();
  h.quiet_portal();
  h.start(h.tokens(), std::nullopt, true);
  EXPECT_EQ(event_names(h.events()), (Names{"SessionReady", "NotificationPrefsLoaded", "ChatsLoaded",
                                            "ConnectionStatus", "FoldersLoaded"}));
}

// The tokens name the harness user, but the portal answers with id 99. The portal wins: the
// session, the stamp, the cache file and the stored tokens all have to move to 99, or the next
// start would look in the wrong account's cache.
TEST(WorkerStart, PortalNamingAnotherUserIdStoresItAndUsesItForTheCache) {
  WorkerHarness h;
  // Puts the old id into the store first, so that the read at the end shows it was rewritten.
  h.store_tokens(h.tokens());
  h.script_user(99, "Другой");
  h.quiet_portal();
  h.start(h.tokens());
  EXPECT_EQ(h.state().session->own_user.id, 99);
  EXPECT_EQ(h.stamp().user_id, 99);
  EXPECT_TRUE(std::filesystem::exists(h.cache_file(99)));
  auto stored = load_tokens(h.store, h.backends);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->user_id, 99);
}

TEST(WorkerStart, OpenDialogOfTheCommandLineIsEnteredRightAfterTheSessionWithoutARound) {
  WorkerHarness h;
  h.script_user();
  h.quiet_portal();
  h.portal.set_method_reply("im.dialog.get",
                            ScriptedReply::result(dialog_info_json("chat5", 5, "chat", "Команда")));
  h.portal.script("im.v2.Chat.Message.list", ScriptedReply::result(message_page_json({{100, 5, "привет"}})));
  h.start(h.tokens(), "chat5");
  // DialogSwitched comes before the messages, so the GUI knows which dialog they belong to when
  // they arrive.
  EXPECT_EQ(event_names(h.events()),
            (Names{"SessionReady", "PersonalFoldersLoaded", "NotificationPrefsLoaded", "DialogSwitched",
                   "ChatsLoaded", "MessagesMerged", "ReadersLoaded", "ChatInfoLoaded", "ConnectionStatus"}));
  // The chat list was never requested, which shows that entering the dialog took the place of the
  // first round.
  EXPECT_TRUE(h.portal.requests_for("im.recent.list").empty());
  EXPECT_EQ(h.state().open_dialog, std::optional<std::string>("chat5"));
}

// A logout clears everything of the account: tokens, stamp and the whole cache folder, not just
// the database file. Compare the expiry test, where the cache stays.
TEST(WorkerSignOut, LogoutDeletesTokensAndTheAccountCache) {
  WorkerHarness h;
  h.store_tokens(h.tokens());
  h.script_user();
  h.quiet_portal();
  h.start(h.tokens());
  ASSERT_TRUE(std::filesystem::exists(h.cache_file()));
  h.events();
  // Drops the media calls recorded since the start, so that only those made by the logout are
  // compared at the end.
  h.media->take();
  h.dispatch(cmd::Logout{});
  EXPECT_EQ(event_names(h.events()), (Names{"SignedOut"}));
  EXPECT_FALSE(std::filesystem::exists(h.cache_file().parent_path()));
  EXPECT_FALSE(h.tokens_stored());
  EXPECT_FALSE(h.state().session_stamp);
  EXPECT_EQ(h.media->take(), (Names{"voice.stop", "recorder.cancel"}));
}

// Deleting the credential and deleting the cache are independent steps: when the first fails, the
// second still runs, and the notice tells the user about the failure.
TEST(WorkerSignOut, LogoutWhoseCredentialCannotBeDeletedSaysSoAndStillDeletesTheCache) {
  WorkerHarness h;
  h.script_user();
  h.quiet_portal();
  h.start(h.tokens());
  // A folder where the session file should be cannot be removed as a file.
  std::filesystem::create_directories(*h.store.file / "blocker");
  h.events();
  h.dispatch(cmd::Logout{});
  auto events = h.events();
  ASSERT_EQ(event_names(events), (Names{"SignedOut"}));
  EXPECT_EQ(std::get<ev::SignedOut>(events[0]).notice, std::string(kClearSessionFailedText));
  EXPECT_FALSE(std::filesystem::exists(h.cache_file().parent_path()));
}

// With chat5 open, a round would normally go on to the dialog steps. The chat list step is refused
// first, so the round must stop there and SessionExpired must be the only event.
TEST(WorkerExpiry, RefusedSessionInARoundPostsOnlySessionExpiredAndKeepsTheCache) {
  WorkerHarness h;
  h.store_tokens(h.tokens());
  h.script_user();
  h.quiet_portal();
  h.portal.set_method_reply("im.dialog.get",
                            ScriptedReply::result(dialog_info_json("chat5", 5, "chat", "Команда")));
  h.portal.set_method_reply("im.v2.Chat.Message.list", ScriptedReply::result(message_page_json({})));
  h.start(h.tokens());
  h.dispatch(cmd::EnterDialog{"chat5", h.generation.current()});
  h.events();
  h.refuse_session("im.recent.get");
  // Entering the dialog already asked im.dialog.get, so the earlier requests must go before the
  // checks for none can mean anything.
  h.portal.clear_requests();
  h.advance(seconds(10));
  h.sync();
  auto events = h.events();
  ASSERT_EQ(event_names(events), (Names{"SessionExpired"}));
  EXPECT_EQ(std::get<ev::SessionExpired>(events[0]).text, kSessionExpiredText);
  // The dialog steps of that round did not run.
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.Message.tail").empty());
  EXPECT_TRUE(h.portal.requests_for("im.dialog.get").empty());
  // Expiry differs from a logout: the tokens go, but the cache remains for the next sign-in.
  EXPECT_TRUE(std::filesystem::exists(h.cache_file()));
  EXPECT_FALSE(h.tokens_stored());
  EXPECT_FALSE(h.state().session);
  EXPECT_FALSE(h.state().open_dialog);
  EXPECT_TRUE(h.state().online) << "expiry leaves the online flag alone";
}

// Both halves of the stamp are tested on their own: first a foreign uuid with the right user, then
// the right uuid with a user id one too high. Either mismatch drops the command, and a dropped
// send does not even get a SendResult.
TEST(WorkerStamp, CommandOfAnEarlierSessionIsDroppedWithoutAReply) {
  WorkerHarness h;
  h.script_user();
  h.quiet_portal();
  h.start(h.tokens());
  const SessionStamp stamp = h.stamp();
  h.events();

  h.dispatch(cmd::PersonalFoldersOp{PersonalFolderCreate{"Работа"}, "another-uuid", stamp.user_id});
  h.dispatch(cmd::PersonalFoldersOp{PersonalFolderCreate{"Работа"}, stamp.uuid, stamp.user_id + 1});
  h.dispatch(cmd::SendMessage{std::nullopt, "chat5", "привет", "u-1", "another-uuid", stamp.user_id, -1});
  EXPECT_TRUE(h.events().empty());
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.Message.send").empty());

  // The same operation with the right stamp goes through, so the stamp alone caused the drops
  // above.
  h.dispatch(cmd::PersonalFoldersOp{PersonalFolderCreate{"Работа"}, stamp.uuid, stamp.user_id});
  auto events = h.events();
  const auto* saved = find_event<ev::PersonalFoldersSaved>(events);
  ASSERT_NE(saved, nullptr);
  ASSERT_TRUE(saved->result.has_value());
  // Exactly one folder also shows that the two dropped creations left nothing behind.
  ASSERT_EQ(saved->result->size(), 1u);
  EXPECT_EQ((*saved->result)[0].name, "Работа");
}

// The same user signs in again, so the user id in the old command still matches. Only the new uuid
// tells the sessions apart and keeps the old message from being sent.
TEST(WorkerStamp, SendBuiltBeforeASignOutIsDroppedAfterTheNextSignIn) {
  WorkerHarness h;
  h.script_user();
  h.quiet_portal();
  h.start(h.tokens());
  // Copied before the logout, because the sign-out clears the stamp in the worker's state.
  const SessionStamp before = h.stamp();
  h.dispatch(cmd::Logout{});
  h.browser_returns("code-again");
  h.portal.script_token(
      "authorization_code",
      ScriptedReply::json(200, token_reply_json("a2", "r2", 3600, "", WorkerHarness::kUserId)));
  h.script_user();
  h.dispatch(cmd::Login{});
  ASSERT_TRUE(h.state().session);
  EXPECT_NE(h.stamp().uuid, before.uuid);
  h.events();
  h.dispatch(cmd::SendMessage{std::nullopt, "chat5", "старое", "u-old", before.uuid, before.user_id, -9});
  EXPECT_TRUE(events_of<ev::SendResult>(h.events()).empty());
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.Message.send").empty());
}

TEST(WorkerStamp, EverySessionStartMakesANewStamp) {
  WorkerHarness h;
  // Scripted twice, once for the start and once for the second bootstrap below.
  h.script_user();
  h.script_user();
  h.quiet_portal();
  h.start(h.tokens());
  const SessionStamp first = h.stamp();
  // Starts a second session straight over the running one, with no sign-out between them.
  ASSERT_TRUE(bootstrap_session(h.state(), h.tokens()));
  EXPECT_NE(h.stamp().uuid, first.uuid);
  EXPECT_EQ(h.notes->states_made, 2);
  // Two states were made and one was released: the first session's went when it was replaced, and
  // the second is still in use.
  EXPECT_EQ(h.notes->states_released, 1);
}

}  // namespace
}  // namespace qov::test
