// The built qov-zura's one-shot modes as a user or a script runs them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "main/client_process.hpp"
#include "startup/instance_lock.hpp"
#include "support/temp_dir.hpp"

namespace qov::test {
namespace {

// Gives each test a temporary folder of its own and points the client's data, settings, home and
// configuration paths into it, so that runs do not share state with each other or with the user's
// own client.
class ClientProcessTest : public ::testing::Test {
 protected:
  ProcessEnv env() const {
    ProcessEnv e;
    e.set["QOV_DATA_DIR"] = (dir_ / "data").string();
    e.set["QOV_ENV_FILE"] = (dir_ / "settings.env").string();
    e.set["HOME"] = dir_.path().string();
    e.set["XDG_CONFIG_HOME"] = (dir_ / "config").string();
    e.set["QOV_TOKEN_STORE"] = "file";
    // Removed so that a display or setting of the calling shell does not leak in; the tests
    // without a display rely on this.
    e.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QOV_MARKER", "QOV_MONITOR"};
    return e;
  }
  // Not called by the fixture itself: a test that leaves it out runs the client without settings,
  // which CheckCacheExitCodes uses for status 2.
  void write_settings() {
    write_file(dir_ / "settings.env",
               "QOV_OAUTH_PORTAL=https://team.example.com\nQOV_OAUTH_CLIENT_ID=app\n"
               "QOV_OAUTH_CLIENT_SECRET=secret\n");
  }
  // The result's code is empty when the client was still running at the timeout, so comparing it
  // with a number fails for a hung client as well.
  RunResult run(const std::vector<std::string>& args, const ProcessEnv& e,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return run_client(QOV_CLIENT_PROGRAM, args, e, dir_.path(), timeout);
  }
  TempDir dir_{"qov-client"};
};

TEST_F(ClientProcessTest, ListMonitorsWithoutDisplayPrintsTheFailureLineAndEndsWith0) {
  // Passes two other modes along with --list-monitors, to show that listing wins and neither the
  // cache check nor the marker is acted on.
  const auto r = run({"--check-cache", "--list-monitors", "--marker", (dir_ / "m").string()}, env());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "мониторы: не удалось получить список\n") << "no monitor of SDL's stand-in drivers";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data")) << "nothing else of the start-up runs";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "m"));
}

TEST_F(ClientProcessTest, AStandInVideoDriverServesWhenNamed) {
  ProcessEnv e = env();
  e.set["SDL_VIDEODRIVER"] = "dummy";
  const auto r = run({"--list-monitors"}, e);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("монитор 1: ")) << r.out;
}

TEST_F(ClientProcessTest, TheWindowWithoutDisplayFailsWith1AndTheReason) {
  write_settings();
  const auto r = run({}, env(), std::chrono::seconds(10));
  // Checked before the value is read, since an empty code here means that the client kept running
  // with no window.
  ASSERT_TRUE(r.code) << "still running without a window; stderr: " << r.err;
  EXPECT_EQ(*r.code, 1);
  EXPECT_NE(r.err.find("Ошибка UI: нет дисплея"), std::string::npos) << r.err;
}

TEST_F(ClientProcessTest, CheckCacheExitCodes) {
  const auto no_settings = run({"--check-cache"}, env());
  EXPECT_EQ(no_settings.code, 2) << no_settings.err;
  EXPECT_EQ(no_settings.out, "");

  write_settings();
  // A plain file in the folder's place keeps the data folder from being made, which has to give 3
  // and not the 2 of missing settings.
  write_file(dir_ / "data", "a file where the data folder should be");
  EXPECT_EQ(run({"--check-cache"}, env()).code, 3);
  // Clears the way for the last run, which must make the folder itself.
  std::filesystem::remove(dir_ / "data");

  const auto good = run({"--check-cache"}, env());
  EXPECT_EQ(good.code, 0) << good.err;
  // Nobody has signed in, so the account folder is "0" under the portal's host, not a user's id
  // such as the 7 used further down.
  const auto account = dir_ / "data" / "accounts" / "team.example.com" / "0";
  ASSERT_TRUE(std::filesystem::is_directory(account));
  EXPECT_TRUE(std::filesystem::is_empty(account)) << "the probe file is removed";
}

TEST_F(ClientProcessTest, AWindowThatCannotOpenEndsWith1AfterTheUiErrorLine) {
  // With settings in place, status 1 can only come from the window and not from a missing
  // configuration.
  write_settings();
  ProcessEnv e = env();
  e.set["SDL_VIDEODRIVER"] = "no-such-driver";
  const auto r = run({}, e);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Ошибка UI: "), std::string::npos) << r.err;
}

// A client already runs on the data directory (this test holds its lock): a second start says so and
// leaves the session, the cache and the settings as they were.
TEST_F(ClientProcessTest, ASecondStartOnTheSameDataDirectoryExitsWithoutTouchingAnything) {
  write_settings();
  const auto data = dir_ / "data";
  const auto session = data / "accounts" / "team.example.com" / "tokens.dpapi";
  const auto cache = data / "accounts" / "team.example.com" / "7" / "cache.db";
  std::filesystem::create_directories(cache.parent_path());
  write_file(session, "stored session");
  write_file(cache, "cache bytes");
  // Taken before the entries are counted, so that the lock file is part of the count: accounts,
  // the host's folder, the session, folder 7, the cache and the lock file.
  InstanceLockAttempt held = try_lock_data_dir(data);
  ASSERT_EQ(held.state, InstanceLockState::Held) << held.error;
  const auto session_time = std::filesystem::last_write_time(session);
  const auto files_before = std::distance(std::filesystem::recursive_directory_iterator(data), {});

  ProcessEnv e = env();
  e.set["SDL_VIDEODRIVER"] = "no-such-driver";  // were the window reached, the run would end in "Ошибка UI"
  const auto r = run({}, e);
  EXPECT_EQ(r.code, kAlreadyRunningExit) << r.err;
  EXPECT_EQ(r.err, std::string(kAlreadyRunningText) + "\n");
  EXPECT_EQ(read_file(session), "stored session");
  // The equal time catches a session rewritten with the same bytes, which comparing the contents
  // would miss.
  EXPECT_EQ(std::filesystem::last_write_time(session), session_time);
  EXPECT_EQ(read_file(cache), "cache bytes");
  EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(data), {}), files_before)
      << "nothing was created";
  // The lock file still names this process, so the refused start did not write its own pid over
  // it.
  EXPECT_EQ(read_file(data / "instance.lock"), std::to_string(::getpid()) + "\n");

  // Assigning an empty lock releases the held one. The same command then gets as far as the
  // unknown video driver and ends with 1, which proves that the lock alone stopped it before.
  held.lock = InstanceLock();  // the first client ended
  const auto after = run({}, e);
  EXPECT_EQ(after.code, 1) << "this start goes on up to the window: " << after.err;
}

// The first start on a data directory not made yet takes the lock like every later one.
TEST_F(ClientProcessTest, AStartWhileTheFirstEverStartRunsSaysAlreadyRunning) {
  write_settings();
  const auto data = dir_ / "data";
  // Guards the premise: the lock attempt below has to make the folder itself.
  ASSERT_FALSE(std::filesystem::exists(data));
  InstanceLockAttempt first = try_lock_data_dir(data);
  ASSERT_EQ(first.state, InstanceLockState::Held) << first.error;
  ProcessEnv e = env();
  e.set["SDL_VIDEODRIVER"] = "no-such-driver";
  const auto r = run({}, e);
  EXPECT_EQ(r.code, kAlreadyRunningExit) << r.err;
  EXPECT_EQ(r.err, std::string(kAlreadyRunningText) + "\n");
}

// Every other end of the client has its own status: the window's failure 1, --check-cache's 2 to 4.
TEST(InstanceLock, AlreadyRunningAndALockThatCannotBeTakenHaveStatusesOfTheirOwn) {
  for (int taken : {0, 1, 2, 3, 4}) {
    EXPECT_NE(kAlreadyRunningExit, taken);
    EXPECT_NE(kDataDirLockFailedExit, taken);
  }
  EXPECT_NE(kAlreadyRunningExit, kDataDirLockFailedExit);
}

TEST_F(ClientProcessTest, ALinkAtTheLocksPlaceStopsTheStartWithTheReason) {
  write_settings();
  const auto data = dir_ / "data";
  std::filesystem::create_directories(data);
  // The link's target is an existing plain file of the same user, so the link itself is the only
  // reason to refuse.
  write_file(dir_ / "elsewhere.lock", "");
  std::filesystem::create_symlink(dir_ / "elsewhere.lock", data / "instance.lock");
  ProcessEnv e = env();
  e.set["SDL_VIDEODRIVER"] = "no-such-driver";  // a start that ran on would end in "Ошибка UI"
  const auto r = run({}, e);
  EXPECT_EQ(r.code, kDataDirLockFailedExit) << r.err;
  EXPECT_TRUE(r.err.starts_with(kDataDirLockFailedText)) << r.err;
  EXPECT_NE(r.err.find("это ссылка"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Ошибка UI"), std::string::npos) << r.err;
}

TEST(InstanceLock, OneHolderAtATimeTheBusyOneLearnsItsPidAndAMissingFolderIsMadePrivate) {
  TempDir dir{"qov-lock"};
  // Two levels are missing, so the attempt has to make the parent as well.
  const auto data = dir / "new" / "data";
  InstanceLockAttempt first = try_lock_data_dir(data);
  ASSERT_EQ(first.state, InstanceLockState::Held) << first.error;
  EXPECT_TRUE(first.lock.held());
  // Masked to the permission bits and compared for equality: the owner has full access, group and
  // others none.
  EXPECT_EQ(std::filesystem::status(data).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // Both attempts come from this one process, so the lock must shut out a second attempt even
  // there, and the pid reported is our own.
  InstanceLockAttempt second = try_lock_data_dir(data);
  EXPECT_EQ(second.state, InstanceLockState::Busy);
  EXPECT_EQ(second.holder_pid, ::getpid());
  EXPECT_FALSE(second.lock.held());
  // Overwriting the attempt drops its lock; the next attempt succeeds only if that released it.
  first = InstanceLockAttempt{};
  EXPECT_EQ(try_lock_data_dir(data).state, InstanceLockState::Held);

  write_file(dir / "file", "x");
  // A plain file given as the data folder is Refused with a reason, not Busy, as nobody holds a
  // lock there.
  const InstanceLockAttempt under_a_file = try_lock_data_dir(dir / "file");
  EXPECT_EQ(under_a_file.state, InstanceLockState::Refused);
  EXPECT_FALSE(under_a_file.error.empty());
}

TEST(InstanceLock, WhatIsNotOurOwnPlainFileAtTheLocksPlaceIsRefused) {
  TempDir dir{"qov-lock"};
  // One kind of wrong entry: `plant` puts it at the lock's path, and `why` is the part of the
  // error that must name it.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> plant;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"link to a file",
       [&](const std::filesystem::path& p) {
         write_file(dir / "target", "");
         std::filesystem::create_symlink(dir / "target", p);
       },
       "это ссылка"},
      {"dangling link",
       [&](const std::filesystem::path& p) { std::filesystem::create_symlink(dir / "none", p); },
       "это ссылка"},
      {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, "это папка"},
      {"pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "это не обычный файл"},
  };
  for (const Case& c : cases) {
    // Each case has a folder of its own, so that one planted entry cannot affect the next.
    const auto data = dir / c.name;
    std::filesystem::create_directories(data);
    c.plant(data / "instance.lock");
    const InstanceLockAttempt attempt = try_lock_data_dir(data);
    EXPECT_EQ(attempt.state, InstanceLockState::Refused) << c.name;
    EXPECT_NE(attempt.error.find(c.why), std::string::npos) << c.name << ": " << attempt.error;
    // Opening the dangling link for creation would make its target "none"; its absence shows that
    // the link was not followed.
    EXPECT_FALSE(std::filesystem::exists(dir / "none")) << c.name << ": nothing made through the link";
  }
  if (::geteuid() == 0) {  // only root can give a file away
    const auto data = dir / "foreign";
    std::filesystem::create_directories(data);
    // A plain file and no link, so that after the chown below the owner is the only thing wrong
    // with it.
    write_file(data / "instance.lock", "");
    ASSERT_EQ(::chown((data / "instance.lock").c_str(), 65534, 65534), 0);
    const InstanceLockAttempt attempt = try_lock_data_dir(data);
    EXPECT_EQ(attempt.state, InstanceLockState::Refused);
    EXPECT_NE(attempt.error.find("владелец — другой пользователь"), std::string::npos) << attempt.error;
  }
}

}  // namespace
}  // namespace qov::test
