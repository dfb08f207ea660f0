/*
 * Replaces a cache that cannot serve with a fresh one, and looks for damaged pages on a background
 * thread. Opening runs the file tests first, then SQLite, and moves a bad file aside before a new
 * one is opened. The background check and errors met during a session do not move the file; they
 * leave a mark beside it, which the next opening takes as proof of damage. The thread and its
 * owner share one stop object, whose mutex guards both the stop flag and the connection being
 * checked.
 */
#include "cache/cache_renewal.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <ctime>
#include <string>
#include <system_error>
#include <thread>

#include "cache/cache_files.hpp"
#include "config/file_io.hpp"
#include "util/log.hpp"
#include "util/thread.hpp"

namespace qov {

namespace {

// Appended to the whole file name: cache.db gives cache.db-wal.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

// Only these two answers count as damage. Any other SQLite code, such as a busy database, must not
// cost the user the file.
bool is_damage(const CacheError& e) {
  return e.kind == CacheError::Kind::Sqlite &&
         (e.sqlite_code == SQLITE_CORRUPT || e.sqlite_code == SQLITE_NOTADB);
}

// SQZura's quick check reads every page and the schema; "ok" is its only good answer. A check that
// could not run (a lock, a read error) proves no damage and keeps the file.
std::optional<CacheError> quick_check_fault(CacheDb& db) {
  auto damage_only = [](sql::SqlError e) -> std::optional<CacheError> {
    CacheError error = CacheError::sqlite(std::move(e));
    if (is_damage(error)) return error;
    return std::nullopt;
  };
  // The argument 1 ends the check at the first problem, since one is enough to condemn the file.
  auto st = db.conn().prepare("PRAGMA quick_check(1)");
  if (!st) return damage_only(std::move(st.error()));
  auto row = st->step();
  if (!row) return damage_only(std::move(row.error()));
  if (!*row) return std::nullopt;
  auto text = st->text(0);
  if (!text) return damage_only(std::move(text.error()));
  // The problem's text becomes the message of a SQLITE_CORRUPT error, so callers handle it like
  // damage reported by SQLite itself.
  if (*text != "ok") return CacheError::sqlite({SQLITE_CORRUPT, *text});
  return std::nullopt;
}

// The time is UTC to the second, so two renewals within one second would get the same name;
// attempt 1 then adds "-1", attempt 2 "-2".
std::string broken_name(const std::filesystem::path& path, std::chrono::system_clock::time_point now,
                        int attempt) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::string name = fmt::format("{}.broken-{:%Y%m%d-%H%M%S}", path_to_utf8(path.filename()), fmt::gmtime(t));
  if (attempt > 0) name += fmt::format("-{}", attempt);
  return name;
}

// The file and its journal files under one free "broken" name; none when the rename fails. A
// journal file without its database (a stray link) goes aside alone.
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path,
                                                std::chrono::system_clock::time_point now) {
  std::error_code ec;
  std::filesystem::path target;
  for (int attempt = 0;; ++attempt) {
    target = path.parent_path() / path_from_utf8(broken_name(path, now, attempt));
    // symlink_status also sees a dangling link as a taken name. The test matters because a rename
    // on POSIX silently replaces an existing file.
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) break;
  }
  const bool present = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
  if (present) std::filesystem::rename(path, target, ec);
  // The error counts only when a rename was tried: probing a missing path can leave one in ec too.
  if (present && ec) {
    log::warn("cache", "повреждённый кэш {} не удалось отложить: {}", path_to_utf8(path), ec.message());
    return std::nullopt;
  }
  // A journal left beside a fresh file would be replayed into it. rename moves a link itself.
  for (const char* suffix : kCompanions) {
    std::filesystem::path journal = path;
    journal += suffix;
    if (!std::filesystem::exists(std::filesystem::symlink_status(journal, ec))) continue;
    std::filesystem::path moved = target;
    moved += suffix;
    std::filesystem::rename(journal, moved, ec);
    // A journal that cannot be moved is removed, because left in place it would meet the fresh
    // database under its own name.
    if (ec) std::filesystem::remove(journal, ec);
  }
  // Cleared only once the old file is out of the way; a mark left behind would make the next
  // opening set the fresh cache aside as well.
  std::filesystem::remove(damage_mark_path(path), ec);
  return target;
}

// Only the mark is written: the worker's connection still uses the file until the next start.
void leave_damage_mark(const std::filesystem::path& path, std::string_view why) {
  std::filesystem::path mark = path;
  mark += ".damaged";
  // The mark is an empty file whose existence is the whole message, so one that is already there
  // counts as written.
  if (auto made = cache_files::create_private_file(mark); !made)
    log::warn("cache", "отметка о повреждении кэша {} не записана: {}", path_to_utf8(path),
              made.error().message());
  log::warn("cache", "кэш {} повреждён ({}); он будет заменён при следующем запуске", path_to_utf8(path),
            why);
}

std::optional<CacheError> unusable_companions(const std::filesystem::path& path) {
  for (const char* suffix : kCompanions) {
    std::filesystem::path journal = path;
    journal += suffix;
    // The first unusable file decides, and its name goes into the message. The code is
    // SQLITE_CANTOPEN, which is_damage does not accept, so the caller takes this result as damage
    // without asking it.
    if (auto why = cache_files::unusable_companion(journal))
      return CacheError::sqlite(
          {SQLITE_CANTOPEN, fmt::format("{}: {}", path_to_utf8(journal.filename()), *why)});
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path damage_mark_path(const std::filesystem::path& path) {
  std::filesystem::path mark = path;
  mark += ".damaged";
  return mark;
}

// The tests run from cheapest to dearest, and the first that fails supplies the reason. A marked
// file is set aside without being opened, so the page check is not repeated at start. An open that
// fails for a reason other than damage leaves `damage` empty and is returned as it is.
CacheOpening open_or_renew_cache(const std::filesystem::path& path, PageCheck check,
                                 std::chrono::system_clock::time_point now) {
  std::optional<CacheError> damage;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (!ec && std::filesystem::is_directory(status)) {
    damage = CacheError::sqlite({SQLITE_CANTOPEN, "на месте файла кэша папка"});
  } else if (std::filesystem::exists(std::filesystem::symlink_status(damage_mark_path(path), ec))) {
    damage = CacheError::sqlite({SQLITE_CORRUPT, "проверка страниц нашла повреждение"});
  } else if (auto companion = unusable_companions(path)) {
    // SQLite would follow a linked journal file or fail on it at every start.
    damage = std::move(*companion);
  } else {
    CacheOpening first{open_cache(path), std::nullopt};
    if (first.db && check == PageCheck::Quick) {
      if (auto fault = quick_check_fault(*first.db)) {
        damage = std::move(*fault);
        first.db = std::unexpected(*damage);  // closes the file before it is moved
      }
    } else if (!first.db && is_damage(first.db.error())) {
      damage = first.db.error();
    }
    if (!damage) return first;
  }
  auto moved = move_aside(path, now);
  // With the bad file still in place a new cache cannot start there, so the caller gets the damage
  // itself as the error.
  if (!moved) return CacheOpening{std::unexpected(std::move(*damage)), std::nullopt};
  log::warn("cache", "кэш {} повреждён ({}), отложен как {}; начат новый кэш", path_to_utf8(path),
            format_cache_error(*damage), path_to_utf8(moved->filename()));
  return CacheOpening{open_cache(path), std::move(moved)};
}

void PageCheckStop::stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    // Called under the lock, so detach has to wait and the checking thread cannot close the
    // connection during the interrupt.
    if (db_) sqlite3_interrupt(db_);
  }
  woken_.notify_all();
}

bool PageCheckStop::stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

bool PageCheckStop::wait(std::chrono::milliseconds delay) {
  std::unique_lock lock(mu_);
  // wait_for returns the flag's value, so the result is true only when the delay ran out without a
  // stop. A stop made before the wait ends it at once, and a spurious wake-up does not end it.
  return !woken_.wait_for(lock, delay, [&] { return stopped_; });
}

bool PageCheckStop::attach(sqlite3* db) {
  std::lock_guard lock(mu_);
  if (stopped_) return false;
  db_ = db;
  return true;
}

void PageCheckStop::detach() {
  std::lock_guard lock(mu_);
  db_ = nullptr;
}

PageCheckOutcome check_cache_pages(const std::filesystem::path& path, PageCheckStop* stop) {
  if (stop && stop->stopped()) return PageCheckOutcome::NotRun;
  auto db = open_cache_readonly(path);
  if (!db) {
    // A file too damaged to open skips the check and goes straight to the mark; other open errors
    // prove nothing.
    if (!is_damage(db.error())) return PageCheckOutcome::NotRun;
  } else {
    if (stop && !stop->attach(db->conn().raw())) return PageCheckOutcome::NotRun;
    const std::optional<CacheError> fault = quick_check_fault(*db);
    // Must come before `db` is destroyed at the end of the function, or stop could interrupt a
    // closed connection.
    if (stop) stop->detach();
    // An interrupted check may have seen only part of the file, or answered with the interruption.
    if (stop && stop->stopped()) return PageCheckOutcome::NotRun;
    if (!fault) return PageCheckOutcome::Sound;
  }
  leave_damage_mark(path, "проверка страниц");
  return PageCheckOutcome::Damaged;
}

bool note_cache_damage(const std::filesystem::path& path, const CacheError& error) {
  // An in-memory or unnamed cache has no file that a mark could stand beside.
  if (!is_damage(error) || path.empty() || path == ":memory:") return false;
  leave_damage_mark(path, format_cache_error(error));
  return true;
}

LaterPageCheck::LaterPageCheck(std::filesystem::path path, std::chrono::milliseconds delay)
    : stop_(std::make_shared<PageCheckStop>()) {
  thread_ = spawn_named(
      "qov-cache-check",
      [stop = stop_, path = std::move(path), delay] {
        if (stop->wait(delay)) (void)check_cache_pages(path, stop.get());
      },
      "spawn qov-cache-check");
}

LaterPageCheck& LaterPageCheck::operator=(LaterPageCheck&& other) noexcept {
  if (this != &other) {
    // The current thread is ended first, because assigning over a joinable std::thread terminates
    // the program.
    finish();
    stop_ = std::move(other.stop_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

LaterPageCheck::~LaterPageCheck() {
  finish();
}

void LaterPageCheck::finish() {
  // Stop comes before join, otherwise join would sit out the rest of the delay and the whole
  // check. Both tests let a default-made or moved-from object pass through.
  if (stop_) stop_->stop();
  if (thread_.joinable()) thread_.join();
  stop_.reset();
}

LaterPageCheck check_cache_pages_later(std::filesystem::path path, std::chrono::milliseconds delay) {
  return LaterPageCheck(std::move(path), delay);
}

}  // namespace qov
