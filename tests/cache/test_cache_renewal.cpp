// Damaged cache files moved aside for a fresh cache, failures that leave the file alone, links and
// other users' files refused, and the cache in memory for a session without a file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "cache/cache_renewal.hpp"
#include "cache/chats.hpp"
#include "cache_fixture.hpp"
#include "support/thread_names.hpp"

namespace qov {
namespace {

using testing_cache::make_chat;
using testing_cache::raw_exec;
using testing_cache::raw_rows;
using testing_cache::read_bytes;
using testing_cache::TempDir;
using testing_cache::write_bytes;

// 2026-12-19 11:45:30 UTC
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'680'730));
// The name renewal gives a file moved aside at kNow: "cache.db.broken-", then the date and time in
// UTC, so 11:45:30 becomes 114530. The two constants go together: changing kNow means changing
// this text.
constexpr const char* kBrokenName = "cache.db.broken-20261219-114530";

// A checkpointed cache with 300 chats, big enough to have many pages.
void write_full_cache(const std::filesystem::path& path) {
  // The connection is local to this helper and closes when it returns, so callers can read and
  // overwrite the file's bytes with no handle of this helper still open on it.
  auto db = open_cache(path);
  ASSERT_TRUE(db.has_value());
  std::vector<Chat> chats;
  // The ids run from chat0 to chat299 without repeats, which is why a kept cache is later expected
  // to hold 300 chats.
  for (int i = 0; i < 300; ++i) chats.push_back(make_chat("chat" + std::to_string(i), i));
  ASSERT_TRUE(save_chats(*db, chats).has_value());
}

// A list that cannot be loaded gives 999'999, a count no test expects, so a read failure cannot
// pass for an empty cache where 0 is expected.
std::size_t chat_count(CacheDb& db) {
  auto chats = load_chat_list(db);
  return chats ? chats->size() : 999'999;
}

// One way to spoil a cache file. `damage` gets a path whose folder exists but where no file is
// yet, and must leave one there. `check` is the page check passed to the opening: cases with Skip
// have to be noticed by the opening alone.
struct DamageCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> damage;
  PageCheck check;
};

// Each case opens a spoiled file once and expects three things: the old bytes under the broken
// name, an empty cache that can be written in the old place, and nothing else in the folders above
// touched.
TEST(RenewCache, DamagedFilesAreMovedAsideAndAFreshCacheOpens) {
  const std::vector<DamageCase> cases = {
      {"not a database", [](const auto& p) { write_bytes(p, std::string(8192, 'x')); }, PageCheck::Skip},
      {"header overwritten",
       [](const auto& p) {
         write_full_cache(p);
         std::string bytes = read_bytes(p);
         // A SQLite file starts with a 100-byte header. Only that is replaced, so the rows further
         // on are intact but the file no longer reads as a database.
         for (std::size_t i = 0; i < 100; ++i) bytes[i] = static_cast<char>(0xA5);
         write_bytes(p, bytes);
       },
       PageCheck::Skip},
      {"truncated",
       [](const auto& p) {
         write_full_cache(p);
         // Keeps 4196 bytes. With 4096-byte pages that is the whole first page and 100 bytes of
         // the second, so the header and schema still read while most of the pages they refer to
         // are gone.
         write_bytes(p, read_bytes(p).substr(0, 4096 + 100));
       },
       PageCheck::Quick},
      {"pages overwritten",
       [](const auto& p) {
         write_full_cache(p);
         std::string bytes = read_bytes(p);
         // Starts at 4096 to leave the first page whole. The bytes come from a fixed formula, so
         // each run damages the file in the same way: 4096 gives 0x00, 4097 gives 0xEF.
         for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) & 0xff);
         write_bytes(p, bytes);
       },
       PageCheck::Quick},
      {"schema page overwritten",
       [](const auto& p) {
         write_full_cache(p);
         std::string bytes = read_bytes(p);
         // Leaves the 100-byte header and spoils the rest of the first page, where SQLite keeps
         // the root of its schema table. The file still looks like a database, and the damage
         // shows as soon as the schema is read, so no page check is asked for.
         for (std::size_t i = 100; i < 4096; ++i) bytes[i] = static_cast<char>((i * 31) & 0xff);
         write_bytes(p, bytes);
       },
       PageCheck::Skip},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of its own for each case: all cases use the same kNow, so in a shared folder the
    // second broken name would already be taken.
    TempDir dir;
    auto path = cache_path(dir.path(), "https://p.example", 1);
    std::filesystem::create_directories(path.parent_path());
    c.damage(path);
    // Read after the damage and before the opening, so the later comparison shows that the file
    // was moved as it was, neither repaired nor rewritten.
    const std::string damaged = read_bytes(path);
    // This file lies one level above the cache's own folder. Renewing a cache must not cost the
    // user the session, so its contents are compared at the end.
    auto session = path.parent_path().parent_path() / "tokens.dpapi";
    write_bytes(session, "secret session");

    CacheOpening opened = open_or_renew_cache(path, c.check, kNow);
    // The text after << is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(opened.db.has_value()) << format_cache_error(opened.db.error());
    ASSERT_TRUE(opened.moved_aside.has_value());
    EXPECT_EQ(*opened.moved_aside, path.parent_path() / kBrokenName);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole binary files into the
    // test log.
    EXPECT_TRUE(read_bytes(*opened.moved_aside) == damaged);
    EXPECT_EQ(chat_count(*opened.db), 0u);
    // Opening alone would not show that the new file takes writes, so one chat is saved as well.
    EXPECT_TRUE(save_chats(*opened.db, std::vector<Chat>{make_chat("new")}).has_value());
    // Asked by path and not through opened.db, so this is what the file itself holds. 3 is the
    // schema version a fresh cache ends up with, and this line has to follow when that version
    // changes.
    EXPECT_EQ(raw_rows(path, "PRAGMA user_version"), std::vector<std::string>{"3"});
    EXPECT_EQ(read_bytes(session), "secret session");
  }
}

TEST(RenewCache, FolderInThePlaceOfTheFileIsMovedAsideWithItsContents) {
  TempDir dir;
  auto path = dir.path() / "cache.db";
  // Makes a folder named cache.db, which SQLite cannot open as a database file.
  std::filesystem::create_directories(path);
  write_bytes(path / "inside", "kept");
  CacheOpening opened = open_or_renew_cache(path, PageCheck::Quick, kNow);
  ASSERT_TRUE(opened.db.has_value()) << format_cache_error(opened.db.error());
  ASSERT_TRUE(opened.moved_aside.has_value());
  // The folder is moved whole: its contents are found under the new name, not deleted to make
  // room.
  EXPECT_EQ(read_bytes(*opened.moved_aside / "inside"), "kept");
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

// The journal of the damaged file never stays beside the fresh file: replayed into it, it would
// bring the old pages back.
TEST(RenewCache, JournalFilesGoWithTheDamagedFileAndTakenNamesAreNumbered) {
  TempDir dir;
  auto path = dir.path() / "cache.db";
  // Takes the name that renewal would choose first for kNow.
  write_bytes(dir.path() / kBrokenName, "an earlier one");
  write_bytes(path, std::string(8192, 'x'));
  write_bytes(dir.path() / "cache.db-wal", "old wal");
  write_bytes(dir.path() / "cache.db-shm", "old shm");
  CacheOpening opened = open_or_renew_cache(path, PageCheck::Skip, kNow);
  ASSERT_TRUE(opened.db.has_value()) << format_cache_error(opened.db.error());
  // The first name is taken, so a number is added: cache.db.broken-20261219-114530-1. An earlier
  // broken file is never overwritten, as the check of its contents below shows.
  const auto moved = dir.path() / (std::string(kBrokenName) + "-1");
  EXPECT_EQ(opened.moved_aside, moved);
  EXPECT_EQ(read_bytes(dir.path() / kBrokenName), "an earlier one");
  // Only the contents are compared, not whether the file exists: the fresh database is still open
  // and may have journal files of its own under these same names.
  EXPECT_NE(read_bytes(dir.path() / "cache.db-wal"), "old wal");
  EXPECT_NE(read_bytes(dir.path() / "cache.db-shm"), "old shm");
  EXPECT_EQ(chat_count(*opened.db), 0u);
}

// A companion that is a link or cannot be opened must not keep a damaged file in place for ever:
// it goes aside with the file, a link as the link itself, and what a link points to is untouched.
TEST(RenewCache, LinkedOrUnopenableCompanionsGoAsideWithTheDamagedFile) {
  // `plant` puts something at the companion's path; `outside` is an existing file that a link may
  // point to. `link` tells whether the thing found aside afterwards has to be a link still.
  struct Case {
    const char* name;
    const char* suffix;
    std::function<void(const std::filesystem::path& companion, const std::filesystem::path& outside)> plant;
    bool link;
  };
  const std::vector<Case> cases = {
      {"wal linked to a file", "-wal",
       [](const auto& c, const auto& outside) { std::filesystem::create_symlink(outside, c); }, true},
      {"shm linked nowhere", "-shm",
       [](const auto& c, const auto& outside) {
         // The target is never created, so the link dangles. A plain exists() follows links and
         // would report nothing there, though the name is taken.
         std::filesystem::create_symlink(outside.string() + "-gone", c);
       },
       true},
      {"journal linked to a file", "-journal",
       [](const auto& c, const auto& outside) { std::filesystem::create_symlink(outside, c); }, true},
      {"wal is a folder", "-wal",
       [](const auto& c, const auto&) {
         std::filesystem::create_directories(c);
         // Something inside makes the folder non-empty, so a plain remove of it would fail.
         write_bytes(c / "inside", "kept");
       },
       false},
  };
  for (const Case& c : cases) {
    // Both levels are run, because a planted companion must not stop the renewal whether or not
    // the pages are read.
    for (PageCheck check : {PageCheck::Skip, PageCheck::Quick}) {
      SCOPED_TRACE(c.name);
      TempDir dir;
      const auto outside = dir.path() / "outside.txt";
      write_bytes(outside, "not the cache's");
      auto path = dir.path() / "acct" / "cache.db";
      std::filesystem::create_directories(path.parent_path());
      write_bytes(path, std::string(8192, 'x'));
      auto companion = path;
      // += appends to the file name itself, giving cache.db-wal; the / operator would make a child
      // path under cache.db instead.
      companion += c.suffix;
      c.plant(companion, outside);

      CacheOpening opened = open_or_renew_cache(path, check, kNow);
      ASSERT_TRUE(opened.db.has_value()) << format_cache_error(opened.db.error());
      ASSERT_TRUE(opened.moved_aside.has_value());
      auto moved = *opened.moved_aside;
      moved += c.suffix;
      // symlink_status looks at the entry itself. Following it would report the target, and a link
      // replaced by a copy of its target could not be told apart.
      EXPECT_EQ(std::filesystem::is_symlink(std::filesystem::symlink_status(moved)), c.link);
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(moved)));
      // The old name may be in use again by the fresh database, so its absence is not required,
      // only that it is neither the planted link nor the planted folder.
      EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(companion)));
      EXPECT_FALSE(std::filesystem::is_directory(std::filesystem::symlink_status(companion)));
      EXPECT_EQ(read_bytes(outside), "not the cache's");
      // Had the dangling link been opened for writing, its target would have been created here.
      EXPECT_FALSE(std::filesystem::exists(outside.string() + "-gone"));
      EXPECT_TRUE(save_chats(*opened.db, std::vector<Chat>{make_chat("new")}).has_value());
      // Exactly the one chat just saved, so the new cache started empty.
      EXPECT_EQ(chat_count(*opened.db), 1u);
    }
  }
}

// The page check reads the whole file, so it never runs on the session's road: a file that opens
// is used as it is, and damage the check finds later renews it at the next opening.
TEST(RenewCache, DamageFoundByTheLaterPageCheckRenewsTheFileAtTheNextOpening) {
  TempDir dir;
  auto path = dir.path() / "cache.db";
  write_full_cache(path);
  std::string bytes = read_bytes(path);
  // Only the second half is spoiled. The header and schema at the front stay readable, so the file
  // opens normally and the damage is found only by reading the pages.
  for (std::size_t i = bytes.size() / 2; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 7919) & 0xff);
  write_bytes(path, bytes);
  {
    // The inner block closes this cache before the second opening below, as the end of a session
    // would.
    CacheOpening opened = open_or_renew_cache(path, PageCheck::Skip, kNow);
    ASSERT_TRUE(opened.db.has_value()) << format_cache_error(opened.db.error());
    EXPECT_FALSE(opened.moved_aside.has_value());
    // The check runs while the cache is still open. It does not move the file; it leaves a mark
    // beside it for the next opening to act on.
    EXPECT_EQ(check_cache_pages(path), PageCheckOutcome::Damaged);
    EXPECT_TRUE(std::filesystem::exists(damage_mark_path(path)));
  }
  // Skip again, so the pages are not read here: it is the mark that makes this opening renew the
  // file.
  CacheOpening renewed = open_or_renew_cache(path, PageCheck::Skip, kNow);
  ASSERT_TRUE(renewed.db.has_value()) << format_cache_error(renewed.db.error());
  EXPECT_EQ(renewed.moved_aside, dir.path() / kBrokenName);
  EXPECT_EQ(chat_count(*renewed.db), 0u);
  // The mark has to go with the damaged file. Left behind, it would have the fresh cache thrown
  // out at the next opening too.
  EXPECT_FALSE(std::filesystem::exists(damage_mark_path(path)));
  EXPECT_EQ(check_cache_pages(path), PageCheckOutcome::Sound);
}

TEST(RenewCache, DamageSQLiteReportsWhileTheSessionReadsRenewsTheFileAtTheNextOpening) {
  TempDir dir;
  auto path = dir.path() / "cache.db";
  write_full_cache(path);
  // A lock held elsewhere or a full disk says nothing about the file's contents. Both return false
  // and leave no mark, otherwise a passing trouble would cost the user the whole cache.
  EXPECT_FALSE(note_cache_damage(path, CacheError::sqlite({SQLITE_BUSY, "database is locked"})));
  EXPECT_FALSE(note_cache_damage(path, CacheError::io("нет места на диске")));
  EXPECT_FALSE(std::filesystem::exists(damage_mark_path(path)));
  // SQLITE_CORRUPT does count. The file is in fact sound here, so the renewal below, which loses
  // its 300 chats, rests on the reported error alone.
  EXPECT_TRUE(
      note_cache_damage(path, CacheError::sqlite({SQLITE_CORRUPT, "database disk image is malformed"})));
  CacheOpening renewed = open_or_renew_cache(path, PageCheck::Skip, kNow);
  ASSERT_TRUE(renewed.db.has_value()) << format_cache_error(renewed.db.error());
  EXPECT_TRUE(renewed.moved_aside.has_value());
  EXPECT_EQ(chat_count(*renewed.db), 0u);
}

TEST(RenewCache, SoundFileIsKeptWithItsRows) {
  TempDir dir;
  auto path = dir.path() / "cache.db";
  write_full_cache(path);
  // A sound verdict leaves no mark, so the opening that follows has no reason to renew.
  EXPECT_EQ(check_cache_pages(path), PageCheckOutcome::Sound);
  EXPECT_FALSE(std::filesystem::exists(damage_mark_path(path)));
  CacheOpening opened = open_or_renew_cache(path, PageCheck::Quick, kNow);
  ASSERT_TRUE(opened.db.has_value());
  EXPECT_FALSE(opened.moved_aside.has_value());
  EXPECT_EQ(chat_count(*opened.db), 300u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kBrokenName));
}

// Two failures where moving the file aside would be wrong: a cache written by a newer schema, and
// a folder that cannot be created. Both come back as errors and what is on disk stays as it was.
TEST(RenewCache, FailuresThatAreNoDamageLeaveTheFileInPlace) {
  {
    SCOPED_TRACE("newer schema");
    TempDir dir;
    auto path = dir.path() / "cache.db";
    // Version 9 is above the 3 this code writes, so the file is good but not readable by this
    // schema.
    raw_exec(path, "CREATE TABLE t(x); INSERT INTO t VALUES (1); PRAGMA user_version = 9;");
    CacheOpening opened = open_or_renew_cache(path, PageCheck::Quick, kNow);
    ASSERT_FALSE(opened.db.has_value());
    EXPECT_EQ(opened.db.error().kind, CacheError::Kind::TooNew);
    EXPECT_FALSE(opened.moved_aside.has_value());
    EXPECT_EQ(raw_rows(path, "SELECT x FROM t"), std::vector<std::string>{"1"});
    EXPECT_EQ(raw_rows(path, "PRAGMA user_version"), std::vector<std::string>{"9"});
  }
  {
    SCOPED_TRACE("folder that cannot be made");
    TempDir dir;
    // A regular file takes the name of a folder on the cache's path, so creating the folders fails
    // before there is any cache to judge.
    write_bytes(dir.path() / "accounts", "a file where the folder should be");
    CacheOpening opened = open_or_renew_cache(cache_path(dir.path(), "p.example", 1), PageCheck::Quick, kNow);
    ASSERT_FALSE(opened.db.has_value());
    EXPECT_EQ(opened.db.error().kind, CacheError::Kind::CreateDir);
    EXPECT_EQ(read_bytes(dir.path() / "accounts"), "a file where the folder should be");
  }
}

TEST(CacheOwnership, LinkedFolderOrFileIsRefusedNamingIt) {
  TempDir dir;
  auto elsewhere = dir.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  write_full_cache(elsewhere / "cache.db");
  const std::string before = read_bytes(elsewhere / "cache.db");

  auto path = cache_path(dir.path(), "p.example", 1);
  // Creates the folders only down to the grandparent, because the last one has to be planted as a
  // link on the next line.
  std::filesystem::create_directories(path.parent_path().parent_path());
  std::filesystem::create_directory_symlink(elsewhere, path.parent_path());
  auto db = open_cache(path);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().kind, CacheError::Kind::NotOurs);
  // The message names the folder, the part that is the link, and not the cache file under it.
  EXPECT_EQ(format_cache_error(db.error()),
            "кэш " + path.parent_path().string() + " не используется: это ссылка");
  EXPECT_FALSE(open_cache_readonly(path).has_value());
  // Renewal must not take the refusal for damage, or it would move or replace files in a place the
  // link points to. The bytes there are compared next.
  EXPECT_FALSE(open_or_renew_cache(path, PageCheck::Quick, kNow).db.has_value());
  EXPECT_EQ(read_bytes(elsewhere / "cache.db"), before);

  auto own = dir.path() / "own";
  std::filesystem::create_directories(own);
  // Here the folder is real and only the file is a link, so the message must name the file.
  std::filesystem::create_symlink(elsewhere / "cache.db", own / "cache.db");
  auto linked = open_cache(own / "cache.db");
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(format_cache_error(linked.error()),
            "кэш " + (own / "cache.db").string() + " не используется: это ссылка");
  EXPECT_FALSE(open_cache_readonly(own / "cache.db").has_value());
  EXPECT_EQ(read_bytes(elsewhere / "cache.db"), before);
}

TEST(CacheOwnership, FolderOrFileOfAnotherUserIsRefusedNamingIt) {
  // Only root can give a file away, so for other users the test is reported as skipped, not
  // passed.
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  constexpr uid_t kOther = 54321;
  {
    TempDir dir;
    auto path = dir.path() / "acct" / "cache.db";
    write_full_cache(path);
    ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0);
    // Mode 0666 lets everyone read and write the file, so it is the owner, not the permissions,
    // that gets it refused.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    auto db = open_cache(path);
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(format_cache_error(db.error()),
              "кэш " + path.string() + " не используется: владелец — другой пользователь");
    EXPECT_FALSE(open_cache_readonly(path).has_value());
  }
  {
    TempDir dir;
    auto path = dir.path() / "acct" / "cache.db";
    std::filesystem::create_directories(path.parent_path());
    ASSERT_EQ(::chown(path.parent_path().c_str(), kOther, kOther), 0);
    auto db = open_cache(path);
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(format_cache_error(db.error()),
              "кэш " + path.parent_path().string() + " не используется: владелец — другой пользователь");
    // The refusal comes before anything is created in the other user's folder.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(MemoryCache, HoldsWhatTheSessionWritesAndLeavesNoFile) {
  TempDir dir;
  const auto cwd = std::filesystem::current_path();
  // A database name taken for a relative file path would create its file in the current folder, so
  // the test moves into an empty one to catch it.
  std::filesystem::current_path(dir.path());
  {
    auto db = open_memory_cache();
    ASSERT_TRUE(db.has_value()) << format_cache_error(db.error());
    ASSERT_TRUE(save_chats(*db, std::vector<Chat>{make_chat("a"), make_chat("b")}).has_value());
    EXPECT_EQ(chat_count(*db), 2u);
  }
  // Goes back before `dir` is destroyed, so later tests do not run in a folder that is gone.
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The later page check is the session's: its end, at a sign-out or at quit, stops the wait and the
// thread is gone, so no reading of the cache runs on into the process's own end.
TEST(LaterPageCheck, ItsEndStopsTheWaitAndLeavesNoThread) {
  TempDir dir;
  auto path = dir.path() / "cache.db";
  write_full_cache(path);
  const auto started = std::chrono::steady_clock::now();
  { const LaterPageCheck check = check_cache_pages_later(path, std::chrono::seconds(30)); }
  // The delay is 30 seconds, so ending in under 5 shows the wait was cut short, with plenty of
  // room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
      << "the end waited the delay out";
  // The name must match the one the check gives its thread, or the count would be 0 whatever
  // happens. At 15 characters it is as long as Linux allows.
  EXPECT_EQ(test::threads_left_named("qov-cache-check"), 0u);
}

// A check stopped before or while it reads has seen too little to judge: no mark, whatever the file.
TEST(LaterPageCheck, AStoppedCheckProvesNothingAndLeavesNoMark) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "sound");
    TempDir dir;
    auto path = dir.path() / "cache.db";
    write_full_cache(path);
    if (damaged) {
      std::string bytes = read_bytes(path);
      for (std::size_t i = bytes.size() / 2; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919) & 0xff);
      write_bytes(path, bytes);
    }
    PageCheckStop stop;
    // Stopped before the check starts, so the outcome does not depend on timing.
    stop.stop();
    EXPECT_EQ(check_cache_pages(path, &stop), PageCheckOutcome::NotRun);
    EXPECT_FALSE(std::filesystem::exists(damage_mark_path(path)));
    // The same file without a stop gets its real verdict, so NotRun above came from the stop. This
    // call must stay last: on the damaged file it leaves the mark whose absence was just checked.
    EXPECT_EQ(check_cache_pages(path), damaged ? PageCheckOutcome::Damaged : PageCheckOutcome::Sound);
  }
}

}  // namespace
}  // namespace qov
