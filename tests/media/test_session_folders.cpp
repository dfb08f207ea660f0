/*
 * Covers the working folders that recorder and player keep their files in: naming, cleaning,
 * locking, permissions and removal. A session folder carries its creation time in its name, and
 * cleaning removes it once that time is more than an hour back, unless a lock shows it is still in
 * use. The tests pass the current time in, so ages are exact to the millisecond. Release takes
 * away the session first and then its parent, if nothing else is left there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "media/session_folders.hpp"
#include "media/wav_file.hpp"
#include "support/temp_dir.hpp"

namespace qov {
namespace {

namespace fs = std::filesystem;
// A fixed time in milliseconds, so that ages at the edge of the hour do not depend on when the
// test runs.
constexpr std::int64_t kNow = 1'700'000'000'000;

TEST(SessionFolderNames, age_rule_keeps_what_is_not_an_hour_old_or_not_a_session) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::string name;
    std::int64_t now;
    bool stale;
  };
  // The part after the second '-' must be a signed number as a whole; "5-6", " 5" and a value too
  // large for 64 bits are not, and such folders stay. An age of exactly 3,600,000 ms is kept and
  // one more millisecond is stale. For the two extreme cases, max - min would wrap to -1 and
  // wrongly keep the folder.
  const std::vector<Case> cases = {
      {"session-1-0", kNow, true},
      {"session-1", kNow, false},
      {"session-1-abc", kNow, false},
      {"session-x-5", kNow, true},  // the text before the second '-' is not examined
      {"session-1-" + std::to_string(kNow - 3'600'000), kNow, false},
      {"session-1-" + std::to_string(kNow - 3'600'001), kNow, true},
      {"session-1-" + std::to_string(kNow + 60'000), kNow, false},  // future
      {"session-1-+5", kNow, true},
      {"session-1--5", kNow, true},
      {"session-1-5-6", kNow, false},
      {"session-1- 5", kNow, false},
      {"session--0", kNow, true},
      {"Session-1-0", kNow, false},
      {"session-1-99999999999999999999", kNow, false},
      {"session-1-" + std::to_string(min), max, true},   // saturates instead of wrapping
      {"session-1-" + std::to_string(max), min, false},  // saturates instead of wrapping
      {"session-\xff-0", kNow, false},                   // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(is_stale_session_name(c.name, c.now), c.stale) << c.name;
}

class StaleSessions : public ::testing::Test {
 protected:
  // The file inside makes sure that removal also works on folders that are not empty.
  fs::path folder(const std::string& name) {
    fs::path p = dir.path() / name;
    fs::create_directories(p);
    test::write_file(p / "audio-recording-1.wav", "x");
    return p;
  }
  test::TempDir dir{"qov-sessions"};
};

TEST_F(StaleSessions, old_folders_go_and_the_others_stay) {
  folder("session-1-0");
  folder("session-x-5");
  folder("session-1");
  folder("session-1-abc");
  folder("session-2-" + std::to_string(kNow - 3'600'000));
  folder("session-3-" + std::to_string(kNow - 3'600'001));
  folder("session-4-" + std::to_string(kNow + 5));
  // Its last part is old enough, but the prefix is wrong, so it belongs to somebody else and
  // stays.
  folder("other-1-0");
  remove_stale_sessions(dir.path(), kNow);
  EXPECT_FALSE(fs::exists(dir / "session-1-0"));
  EXPECT_FALSE(fs::exists(dir / "session-x-5"));
  EXPECT_FALSE(fs::exists(dir.path() / ("session-3-" + std::to_string(kNow - 3'600'001))));
  EXPECT_TRUE(fs::exists(dir / "session-1"));
  EXPECT_TRUE(fs::exists(dir / "session-1-abc"));
  EXPECT_TRUE(fs::exists(dir.path() / ("session-2-" + std::to_string(kNow - 3'600'000))));
  EXPECT_TRUE(fs::exists(dir.path() / ("session-4-" + std::to_string(kNow + 5))));
  EXPECT_TRUE(fs::exists(dir / "other-1-0"));
}

// A second client process that has run for more than an hour still uses its folder (a saved
// recording not yet sent); its lock keeps the folder, and the folder goes once the lock is free.
TEST_F(StaleSessions, folder_locked_by_a_live_process_stays_however_old) {
  fs::path live = folder("session-9-0");
  auto held = SessionLock::acquire(live / "session.lock", true);
  ASSERT_TRUE(held);
  remove_stale_sessions(dir.path(), kNow);
  EXPECT_TRUE(fs::exists(live / "audio-recording-1.wav"));
  // With the lock free, only the age in the name decides, and 0 is long past.
  held->release();
  remove_stale_sessions(dir.path(), kNow);
  EXPECT_FALSE(fs::exists(live));
}

TEST_F(StaleSessions, links_are_removed_and_never_followed) {
  fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  test::write_file(outside / "keep.txt", "keep");
  // The link bears a stale name itself, so it is a candidate for removal, while the next case
  // hides a link inside a stale folder. In both, only the link may go.
  fs::create_directory_symlink(outside, dir.path() / "session-1-0");
  fs::path inner = folder("session-2-0");
  fs::create_directory_symlink(outside, inner / "link");
  remove_stale_sessions(dir.path(), kNow);
  // Asks about the link itself. A plain exists() would follow it and report on the folder it
  // points to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "session-1-0")));
  EXPECT_FALSE(fs::exists(inner));
  EXPECT_EQ(test::read_file(outside / "keep.txt"), "keep");
}

TEST_F(StaleSessions, a_missing_folder_is_no_error) {
  // Passes if the call returns without throwing.
  remove_stale_sessions(dir.path() / "nothing", kNow);
}

TEST(WorkingFolders, prepare_creates_and_locks_the_session_and_release_removes_both_levels) {
  test::TempDir base("qov-work");
  WorkingFolders f = prepare_working_folders(base.path(), "recording-tmp", 42, kNow);
  EXPECT_EQ(f.tmp, base.path() / "recording-tmp");
  EXPECT_EQ(f.session, f.tmp / ("session-42-" + std::to_string(kNow)));
  EXPECT_TRUE(fs::is_directory(f.session));
  EXPECT_TRUE(f.lock.held());
  // The lock excludes a second holder even within the same process.
  EXPECT_FALSE(SessionLock::acquire(f.session / "session.lock", false));

  // A later process an hour on keeps it while this one lives.
  WorkingFolders later = prepare_working_folders(base.path(), "recording-tmp", 43, kNow + 7'200'000);
  EXPECT_TRUE(fs::is_directory(f.session));

  release_working_folders(f);
  EXPECT_FALSE(fs::exists(f.session));
  EXPECT_TRUE(fs::exists(f.tmp));  // the other process's folder is still in it
  release_working_folders(later);
  EXPECT_FALSE(fs::exists(base.path() / "recording-tmp"));
}

// Reads the entry's own mode, not that of a link's target, and masks off everything but the
// permission bits.
fs::perms mode_of(const fs::path& p) {
  return fs::symlink_status(p).permissions() & fs::perms::mask;
}

// The umask of a usual desktop session for the duration of a test.
struct Umask022 {
  Umask022() : old(::umask(022)) {}
  ~Umask022() { ::umask(old); }
  mode_t old;
};

TEST(WorkingFolders, folders_and_recordings_are_private_to_the_user_whatever_the_umask) {
  Umask022 umask;
  test::TempDir base("qov-work");
  fs::create_directory(base.path() / "voice-tmp");
  fs::permissions(base.path() / "voice-tmp", fs::perms(0755));  // made so by an older version
  // Only voice-tmp exists beforehand with open permissions, so the loop covers both tightening an
  // existing folder and creating a new one.
  for (const char* name : {"voice-tmp", "recording-tmp"}) {
    SCOPED_TRACE(name);
    WorkingFolders f = prepare_working_folders(base.path(), name, 42, kNow);
    EXPECT_EQ(mode_of(f.tmp), fs::perms::owner_all);
    EXPECT_EQ(mode_of(f.session), fs::perms::owner_all);

    // Recording 2 finds a readable file already under its name, recording 1 does not. Both must
    // end up private, since writing over a file does not by itself change its mode.
    test::write_file(f.session / "audio-recording-2.wav", "older");
    fs::permissions(f.session / "audio-recording-2.wav", fs::perms(0644));
    for (std::uint64_t seq : {1u, 2u}) {
      auto written = write_recording(f.session, seq, std::vector<std::uint8_t>(100, 1));
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(mode_of(written->path), fs::perms::owner_read | fs::perms::owner_write) << seq;
    }
    release_working_folders(f);
  }
}

TEST(WorkingFolders, a_relative_data_folder_gives_absolute_paths_the_players_can_open) {
  test::TempDir base("qov-work");
  const fs::path before = fs::current_path();
  fs::current_path(base.path());
  WorkingFolders f = prepare_working_folders("data", "voice-tmp", 7, kNow);
  // Restored before the checks, so that a path still relative would now point elsewhere. The
  // release below depends on the same thing.
  fs::current_path(before);
  EXPECT_TRUE(f.session.is_absolute());
  EXPECT_TRUE(fs::is_directory(base.path() / "data" / "voice-tmp" / ("session-7-" + std::to_string(kNow))));
  release_working_folders(f);
  EXPECT_FALSE(fs::exists(base.path() / "data" / "voice-tmp"));
}

}  // namespace
}  // namespace qov
