// The start-up steps main runs before the window: options, the cache probe, the stored session with
// its cache snapshot, and the shutdown wait for the worker.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>

#include "auth/oauth_error.hpp"
#include "cache/cache_db.hpp"
#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "cache/meta.hpp"
#include "startup/cache_probe.hpp"
#include "startup/start_options.hpp"
#include "startup/startup_session.hpp"
#include "startup/worker_wait.hpp"
#include "support/temp_dir.hpp"
#include "util/env.hpp"

namespace qov {
namespace {

using test::TempDir;

// Calls the start-up steps directly, without a window or a portal, and passes in whatever they
// depend on: a map for the environment, lambdas for settings, UUIDs and stored tokens, a temporary
// data directory and a replaceable sleep. The session tests form one chain: this config names the
// portal, session_of builds tokens for a user of it, stored wraps them as a loader, and
// load_startup_session finds the cache by portal and user id. A cache prepared for another portal
// or user would simply not be found, so both must agree.
OAuthConfig portal_config() {
  OAuthConfig c;
  c.portal = "https://team.example.com";
  c.client_id = "id";
  c.client_secret = "secret";
  c.redirect_uri = "http://127.0.0.1:3230/auth/callback";
  return c;
}

TEST(StartOptions, FlagsMatchWholeArgumentsOnly) {
  MapEnv env;
  // The first three are flags from the exact list below with something appended, so a parser
  // comparing only prefixes would switch them on.
  const std::vector<std::string> loose = {"--list-monitors=1", "--lock-dialog=yes",
                                          "--open-info=", "--check-cache-now"};
  const auto o = read_start_options(loose, env);
  EXPECT_FALSE(o.list_monitors);
  EXPECT_FALSE(o.lock_dialog);
  EXPECT_FALSE(o.open_info);
  EXPECT_FALSE(o.check_cache);

  // The dialog id is the argument after its flag and comes back with both blanks, so the parser
  // neither trims nor rejects it.
  const std::vector<std::string> exact = {"--open-dialog", " chat7 ", "--lock-dialog", "--open-info",
                                          "--list-monitors"};
  const auto e = read_start_options(exact, env);
  EXPECT_TRUE(e.list_monitors && e.lock_dialog && e.open_info);
  EXPECT_EQ(e.open_dialog, " chat7 ");
}

TEST(StartOptions, BlankMarkerVariableIsIgnoredAndAPaddedOneKeptAsIs) {
  MapEnv env;
  // Blanks alone count as unset, while blanks around a path are kept as part of it.
  env.set("QOV_MARKER", " \t ");
  EXPECT_EQ(read_start_options({}, env).marker, std::nullopt);
  env.set("QOV_MARKER", " /tmp/m ");
  EXPECT_EQ(read_start_options({}, env).marker, " /tmp/m ");
  // QOV_MARKER still holds " /tmp/m " here, so this also proves that the argument wins over the
  // variable.
  const std::vector<std::string> args = {"--marker=/tmp/arg"};
  EXPECT_EQ(read_start_options(args, env).marker, "/tmp/arg");
}

// The three calls share one directory and their order matters: the last one creates "accounts",
// which the first must leave absent.
TEST(CacheProbe, ExitCodesForNoSettingsUnopenableFolderAndSuccess) {
  TempDir dir;
  const auto no_settings = [] {
    return std::expected<OAuthConfig, ConfigError>(std::unexpected(ConfigError::not_found()));
  };
  const auto settings = [] { return std::expected<OAuthConfig, ConfigError>(portal_config()); };
  // A fixed UUID makes the probe's file name predictable, so its removal can be checked by name
  // below.
  const UuidSource uuid = [] { return std::string("00000000-0000-4000-8000-000000000001"); };

  EXPECT_EQ(run_cache_probe(dir.path(), no_settings, uuid), kProbeNoSettings);
  EXPECT_FALSE(std::filesystem::exists(dir / "accounts"));

  // A regular file stands where the data folder should be, so no account folder can be created
  // beneath it.
  test::write_file(dir / "plain-file", "x");
  EXPECT_EQ(run_cache_probe(dir / "plain-file", settings, uuid), kProbeOpenFailed);

  EXPECT_EQ(run_cache_probe(dir.path(), settings, uuid), kProbeOk);
  // The probe is given settings but no user id, and its account folder is "0".
  const auto account = dir / "accounts" / "team.example.com" / "0";
  EXPECT_TRUE(std::filesystem::is_directory(account)) << "the folder the probe made stays";
  EXPECT_FALSE(std::filesystem::exists(account / "probe-00000000-0000-4000-8000-000000000001.db"));
  EXPECT_FALSE(std::filesystem::exists(account / "cache.db")) << "the probe never touches the real cache";
}

// An empty set is a successful load that found no session, which differs from the error a failing
// store returns. The set is captured by value, so the loader stays valid after the argument is
// gone.
TokenLoader stored(std::optional<TokenSet> set) {
  return [set](const OAuthConfig&) { return std::expected<std::optional<TokenSet>, OAuthError>(set); };
}

TokenSet session_of(std::int64_t user_id) {
  TokenSet t;
  t.portal = portal_config().portal;
  t.user_id = user_id;
  t.access_token = "a";
  t.refresh_token = "r";
  return t;
}

Chat chat(std::string dialog_id, std::string title) {
  Chat c;
  c.dialog_id = std::move(dialog_id);
  c.title = std::move(title);
  return c;
}

// The dialog id is left unset; fill_cache assigns it before storing the message.
ChatMessage message(std::int64_t id, std::string text) {
  ChatMessage m;
  m.id = id;
  m.author_id = 42;
  m.text = std::move(text);
  return m;
}

class StartupSessionTest : public ::testing::Test {
 protected:
  // A cache of user 42 with two chats, an open dialog "chat1" with one message, and a second dialog.
  void fill_cache() {
    // Portal and user id must match those the tests load with, since the path is derived from
    // both.
    auto db = open_cache(cache_path(dir_.path(), portal_config().portal, 42));
    ASSERT_TRUE(db);
    const std::vector<Chat> chats = {chat("chat1", "Первый"), chat("chat2", "Второй")};
    ASSERT_TRUE(save_chats(*db, chats));
    const std::vector<User> users = {User{42, "Анна", "", "", "", ""}};
    ASSERT_TRUE(upsert_users(*db, users));
    ASSERT_TRUE(set_open_dialog(*db, std::string("chat1")));
    // One message per dialog with different texts lets a test tell whose messages were loaded.
    auto m1 = message(1, "в первом");
    m1.dialog_id = "chat1";
    auto m2 = message(2, "во втором");
    m2.dialog_id = "chat2";
    const std::vector<ChatMessage> ms = {m1, m2};
    ASSERT_TRUE(upsert_messages(*db, ms));
  }
  TempDir dir_;
};

TEST_F(StartupSessionTest, NoStoredSessionGivesNoUserAndNoError) {
  const auto s = load_startup_session(portal_config(), dir_.path(), std::nullopt, stored(std::nullopt));
  EXPECT_FALSE(s.tokens);
  EXPECT_FALSE(s.own_user);
  EXPECT_FALSE(s.startup_error);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "accounts")) << "nothing is created without a session";
}

TEST_F(StartupSessionTest, TokenStoreFailureIsTheStartupErrorWithoutSession) {
  const TokenLoader failing = [](const OAuthConfig&) {
    return std::expected<std::optional<TokenSet>, OAuthError>(std::unexpected(OAuthError::store("диск")));
  };
  const auto s = load_startup_session(portal_config(), dir_.path(), std::nullopt, failing);
  ASSERT_TRUE(s.startup_error);
  EXPECT_EQ(*s.startup_error, "Хранилище токенов: " + format_oauth_error(OAuthError::store("диск")));
  EXPECT_FALSE(s.tokens);
  EXPECT_FALSE(s.own_user);
}

// Even with a dialog requested, user id 0 leaves the snapshot without one and creates no account
// folder.
TEST_F(StartupSessionTest, UserZeroSkipsTheCacheAndOpenDialogAndGetsTheFallbackUser) {
  const auto s =
      load_startup_session(portal_config(), dir_.path(), std::string("chat1"), stored(session_of(0)));
  ASSERT_TRUE(s.own_user);
  EXPECT_EQ(s.own_user->name, "Пользователь 0");
  EXPECT_EQ(s.own_user->id, 0);
  EXPECT_FALSE(s.snapshot.open_dialog);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "accounts"));
}

TEST_F(StartupSessionTest, CachedSnapshotAndOwnUserComeFromTheAccountCache) {
  fill_cache();
  const auto s = load_startup_session(portal_config(), dir_.path(), std::nullopt, stored(session_of(42)));
  EXPECT_FALSE(s.startup_error);
  EXPECT_FALSE(s.cache_notice);
  ASSERT_EQ(s.snapshot.chats.size(), 2u);
  EXPECT_EQ(s.snapshot.open_dialog, "chat1");
  ASSERT_EQ(s.snapshot.messages.size(), 1u);
  EXPECT_EQ(s.snapshot.messages[0].text, "в первом");
  // The name comes from the cached row of user 42; without that row the fallback would read
  // "Пользователь 42".
  ASSERT_TRUE(s.own_user);
  EXPECT_EQ(s.own_user->name, "Анна");
}

// The cache still records chat1 as open, so chat2 and its single message can only come from the
// option.
TEST_F(StartupSessionTest, OpenDialogOptionReplacesTheStoredOpenDialogMessages) {
  fill_cache();
  const auto s =
      load_startup_session(portal_config(), dir_.path(), std::string("chat2"), stored(session_of(42)));
  EXPECT_EQ(s.snapshot.open_dialog, "chat2");
  ASSERT_EQ(s.snapshot.messages.size(), 1u);
  EXPECT_EQ(s.snapshot.messages[0].text, "во втором");
}

// A file that is no database is moved aside before the first frame: the start shows an empty,
// working cache instead of an error, and keeps the session.
TEST_F(StartupSessionTest, DamagedCacheIsMovedAsideAndTheStartGoesOnWithAFreshOne) {
  const auto path = cache_path(dir_.path(), portal_config().portal, 42);
  std::filesystem::create_directories(path.parent_path());
  // These bytes lack the SQLite header, so the file cannot be read as a database.
  test::write_file(path, std::string(8192, 'x'));
  const auto s =
      load_startup_session(portal_config(), dir_.path(), std::string("chat1"), stored(session_of(42)));
  // The error is dereferenced only when the expectation fails, which is exactly when it holds a
  // value.
  EXPECT_FALSE(s.startup_error) << *s.startup_error;
  ASSERT_TRUE(s.tokens);
  EXPECT_TRUE(s.snapshot.chats.empty());
  // Only the prefix is compared, so the rest of the moved file's name is left open.
  int broken = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
    broken += entry.path().filename().string().starts_with("cache.db.broken-") ? 1 : 0;
  EXPECT_EQ(broken, 1);
}

TEST_F(StartupSessionTest, UnopenableCacheIsTheStartupErrorKeepsTheSessionAndTheDialogToOpen) {
  // A plain file named "accounts" blocks the account folder, so here there is no damaged database
  // to move aside.
  test::write_file(dir_ / "accounts", "not a folder");
  const auto s =
      load_startup_session(portal_config(), dir_.path(), std::string("chat1"), stored(session_of(42)));
  ASSERT_TRUE(s.startup_error);
  EXPECT_TRUE(s.startup_error->starts_with("Не удалось открыть кэш: ")) << *s.startup_error;
  ASSERT_TRUE(s.cache_notice);
  // Both texts carry the same reason: the error's prefix is cut off and the notice's put before
  // the rest.
  EXPECT_EQ(*s.cache_notice,
            "Работа без кэша: " + s.startup_error->substr(std::string("Не удалось открыть кэш: ").size()));
  ASSERT_TRUE(s.tokens);
  EXPECT_EQ(s.own_user->name, "Пользователь 42");
  EXPECT_EQ(s.snapshot.open_dialog, "chat1") << "--open-dialog still opens it, without cached messages";
  EXPECT_TRUE(s.snapshot.messages.empty());
}

TEST(WorkerWait, AFinishedWorkerIsJoined) {
  std::atomic<bool> done{false};
  std::thread t([&] { done = true; });
  std::ostringstream err;
  int sleeps = 0;
  WorkerWait w;
  // A real pause gives the thread time to set its flag; with an empty sleep the polls could run
  // out first.
  w.sleep = [&](std::chrono::milliseconds) {
    ++sleeps;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  EXPECT_TRUE(wait_for_worker(
      t, [&] { return done.load(); }, err, w));
  EXPECT_FALSE(t.joinable());
  EXPECT_TRUE(err.str().empty());
}

TEST(WorkerWait, AStuckWorkerGetsExactly150PollsThenTheWarningAndIsDetached) {
  // The thread shares ownership of the flag because it ends up detached and may still read it
  // after the test returns. Setting it at the end lets the loop finish.
  auto release = std::make_shared<std::atomic<bool>>(false);
  std::thread t([release] {
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  std::ostringstream err;
  int sleeps = 0;
  WorkerWait w;
  // Nothing really sleeps, so the full wait of 150 × 20 ms = 3 s passes at once.
  w.sleep = [&](std::chrono::milliseconds d) {
    EXPECT_EQ(d, std::chrono::milliseconds(20));
    ++sleeps;
  };
  int polls = 0;
  // The comma expression counts the poll and then reports the worker as unfinished.
  EXPECT_FALSE(wait_for_worker(
      t, [&] { return ++polls, false; }, err, w));
  EXPECT_EQ(sleeps, 150);
  EXPECT_EQ(polls, 150);
  EXPECT_FALSE(t.joinable()) << "a joinable thread must never be destroyed";
  EXPECT_EQ(err.str(),
            "qov-lite: воркер не завершился за 3 с; освобождение нативных ресурсов уведомлений может быть "
            "пропущено\n");
  *release = true;
}

TEST(WorkerWait, AThreadWithoutFinishedStateIsJoinedOnceItEndsAndLeftWhenItHangs) {
  std::ostringstream err;
  WorkerWait fast;
  fast.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  // The thread is handed over by value, so the result and the empty error stream are what can be
  // checked afterwards.
  EXPECT_TRUE(stop_worker_thread(std::thread([] {}), err, fast));
  EXPECT_TRUE(err.str().empty());

  auto release = std::make_shared<std::atomic<bool>>(false);
  WorkerWait none;
  // With an empty sleep the wait runs out at once, while the worker still loops on its unset flag.
  none.sleep = [](std::chrono::milliseconds) {};
  EXPECT_FALSE(stop_worker_thread(std::thread([release] {
                                    while (!*release)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                  }),
                                  err, none));
  EXPECT_EQ(err.str(), std::string(kWorkerStuckText));
  *release = true;
}

}  // namespace
}  // namespace qov
