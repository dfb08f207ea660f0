#pragma once
// Opening an account cache that may be damaged. The cache only copies the portal, so a file that
// cannot serve as one is moved aside (kept for inspection, never deleted) and a fresh cache takes
// its place; the next synchronisation fills it again.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cache/cache_db.hpp"

struct sqlite3;

namespace qov {

struct CacheOpening {
  CacheResult<CacheDb> db;
  std::optional<std::filesystem::path> moved_aside;  // where the damaged file went
};

enum class PageCheck { Skip, Quick };

// open_cache, except that a folder in the file's place, a file that is not a database, one whose
// pages or schema are damaged (SQZura's "corrupt" and "not a database" answers), one an earlier page
// check marked as damaged, one with a journal file (-wal, -shm, -journal) that is a link, no file or
// cannot be opened, and, with PageCheck::Quick, one that fails SQZura's quick check, is renamed to
// "cache.db.broken-<UTC time>" (its journal files with it; a link is moved, never followed) and a
// fresh file is opened. Other failures (a folder that cannot be written, a link, a newer schema)
// are returned as they are and leave the file in place.
CacheOpening open_or_renew_cache(
    const std::filesystem::path& path, PageCheck check,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The mark a page check leaves beside a damaged cache ("cache.db.damaged"); the next opening renews it.
std::filesystem::path damage_mark_path(const std::filesystem::path& path);

// A cache error SQLite answered while the session used `path` ("corrupt", "not a database") leaves
// the damage mark, so the next start renews the file; true when it did. Other errors change nothing.
bool note_cache_damage(const std::filesystem::path& path, const CacheError& error);

enum class PageCheckOutcome { Sound, Damaged, NotRun };

// Ends a page check from another thread: its wait ends and a check in progress is interrupted.
class PageCheckStop {
 public:
  void stop();
  bool stopped() const;
  // False when stopped before `delay` has passed.
  bool wait(std::chrono::milliseconds delay);
  // The connection a check reads while it runs (interrupted by stop); false when already stopped.
  bool attach(sqlite3* db);
  void detach();

 private:
  mutable std::mutex mu_;
  std::condition_variable woken_;
  bool stopped_ = false;
  sqlite3* db_ = nullptr;
};

// SQZura's quick check on a reading connection of its own (it reads every page, seconds for a large
// cache read cold); damage leaves the mark. A check that could not run, or was stopped, proves
// nothing.
PageCheckOutcome check_cache_pages(const std::filesystem::path& path, PageCheckStop* stop = nullptr);

inline constexpr std::chrono::milliseconds kCachePageCheckDelay{30'000};

// check_cache_pages on thread qov-cache-check after a delay, so that it never holds the session start
// or the first chat list. The session owns it: its end stops the wait or the check and joins the
// thread, so no reading of the cache outlives the session or the process's end.
class LaterPageCheck {
 public:
  LaterPageCheck() = default;
  LaterPageCheck(std::filesystem::path path, std::chrono::milliseconds delay);
  LaterPageCheck(LaterPageCheck&&) noexcept = default;
  LaterPageCheck& operator=(LaterPageCheck&& other) noexcept;
  ~LaterPageCheck();

 private:
  void finish();
  std::shared_ptr<PageCheckStop> stop_;
  std::thread thread_;
};

[[nodiscard]] LaterPageCheck check_cache_pages_later(std::filesystem::path path,
                                                     std::chrono::milliseconds delay);

}  // namespace qov
