#include "cache/cache_db.hpp"

#include <sqlite3.h>

#include <string>
#include <system_error>

#include "cache/cache_files.hpp"
#include "config/data_dir.hpp"
#include "config/file_io.hpp"

namespace qov {

namespace {

// How long SQLite waits for a lock held by another connection before it reports the database as
// busy.
constexpr int kWriterBusyTimeoutMs = 5000;
constexpr int kReaderBusyTimeoutMs = 250;

// Creates the first schema. Setting user_version in the same script, inside the transaction of
// run_step, makes the tables and their version number take effect together or not at all.
constexpr std::string_view kScript1 = R"sql(
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  avatar TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '',
  work_position TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS chats (
  dialog_id TEXT PRIMARY KEY,
  chat_id INTEGER NOT NULL,
  kind TEXT NOT NULL DEFAULT 'user',
  title TEXT NOT NULL DEFAULT '',
  avatar TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '',
  unread INTEGER NOT NULL DEFAULT 0,
  last_message_json TEXT,
  date_last_activity INTEGER NOT NULL DEFAULT 0,
  pinned INTEGER NOT NULL DEFAULT 0,
  muted INTEGER NOT NULL DEFAULT 0,
  marked_id INTEGER,
  last_read_message_id INTEGER
);
CREATE INDEX IF NOT EXISTS idx_chats_activity ON chats(date_last_activity DESC);
CREATE TABLE IF NOT EXISTS messages (
  chat_id INTEGER NOT NULL,
  id INTEGER NOT NULL,
  dialog_id TEXT NOT NULL,
  author_id INTEGER NOT NULL DEFAULT 0,
  author_name TEXT NOT NULL DEFAULT '',
  date INTEGER NOT NULL DEFAULT 0,
  text TEXT NOT NULL DEFAULT '',
  unread INTEGER NOT NULL DEFAULT 0,
  system INTEGER NOT NULL DEFAULT 0,
  uuid TEXT,
  edited INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0,
  viewed_by_others INTEGER NOT NULL DEFAULT 0,
  reply_to INTEGER,
  forward_json TEXT,
  files_json TEXT NOT NULL DEFAULT '[]',
  reactions_json TEXT NOT NULL DEFAULT '[]',
  PRIMARY KEY (dialog_id, id)
);
CREATE INDEX IF NOT EXISTS idx_messages_dialog ON messages(dialog_id, id);
CREATE TABLE IF NOT EXISTS readers (
  dialog_id TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  message_id INTEGER NOT NULL,
  PRIMARY KEY (dialog_id, user_id)
);
PRAGMA user_version = 1;
)sql";

// SQLite's ADD COLUMN has no IF NOT EXISTS, so running this twice would fail on the duplicate
// column; the version check in run_step prevents that. The NOT NULL column needs its default for
// the rows already there.
constexpr std::string_view kScript2 = R"sql(
ALTER TABLE chats ADD COLUMN unread_marked INTEGER NOT NULL DEFAULT 0;
PRAGMA user_version = 2;
)sql";

constexpr std::string_view kScript3 = R"sql(
CREATE TABLE IF NOT EXISTS drafts (
  dialog_id TEXT PRIMARY KEY,
  text TEXT NOT NULL,
  updated_at INTEGER NOT NULL DEFAULT 0
);
PRAGMA user_version = 3;
)sql";

// A new database reads as 0, which is below every step. An error from step() and a step() without
// a row are separate cases; the second gets code 0, as it is no SQLite failure.
sql::Result<std::int64_t> read_user_version(sql::Connection& conn) {
  auto st = conn.prepare("PRAGMA user_version");
  if (!st) return std::unexpected(std::move(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(sql::SqlError{0, "PRAGMA user_version returned no row"});
  return st->int64(0);
}

CacheError sqlite_error(sql::SqlError e) {
  return CacheError::sqlite(std::move(e));
}

// One script step under the write lock. The version is read again inside the lock, so a second
// connection that migrated meanwhile is seen and the step is skipped rather than repeated.
CacheResult<void> run_step(sql::Connection& conn, std::int64_t applies_below, std::string_view script) {
  // Immediate takes the write lock at the start, so the version read next cannot be changed by
  // another connection before the commit.
  auto tx = sql::Transaction::begin(conn, sql::TransactionMode::Immediate);
  if (!tx) return std::unexpected(sqlite_error(std::move(tx.error())));
  auto v = read_user_version(conn);
  if (!v) return std::unexpected(sqlite_error(std::move(v.error())));
  // Checked again under the lock: a newer program may have migrated the file since migrate_cache
  // looked.
  if (*v > kCacheSchemaVersion) return std::unexpected(CacheError::too_new(*v));
  if (*v >= applies_below) return {};  // rolled back: nothing was written
  // A failure leaves only this step undone, since earlier steps have their own commits. If the
  // second script fails, the version stays 1 and the next open resumes there.
  if (auto r = conn.execute_batch(script); !r) return std::unexpected(sqlite_error(std::move(r.error())));
  if (auto r = tx->commit(); !r) return std::unexpected(sqlite_error(std::move(r.error())));
  return {};
}

CacheResult<void> set_pragmas(sql::Connection& conn) {
  // SQLite keeps this setting per connection and not in the file, so it has to be set at each
  // open.
  if (auto r = conn.execute_batch("PRAGMA foreign_keys = ON"); !r)
    return std::unexpected(sqlite_error(std::move(r.error())));
  {
    auto st = conn.prepare("PRAGMA journal_mode = WAL");
    if (!st) return std::unexpected(sqlite_error(std::move(st.error())));
    auto row = st->step();
    if (!row) return std::unexpected(sqlite_error(std::move(row.error())));
    if (!*row) return std::unexpected(sqlite_error({0, "PRAGMA journal_mode returned no row"}));
    // The row holds the mode now in force, and it is only required to be readable, not to be
    // "wal": a memory database cannot use WAL and answers "memory".
    if (auto mode = st->text(0); !mode) return std::unexpected(sqlite_error(std::move(mode.error())));
  }
  // With WAL this skips the sync at each commit: a power cut may lose the latest commits but does
  // not damage the database.
  if (auto r = conn.execute_batch("PRAGMA synchronous = NORMAL"); !r)
    return std::unexpected(sqlite_error(std::move(r.error())));
  if (auto r = conn.execute_batch("PRAGMA busy_timeout = 5000"); !r)
    return std::unexpected(sqlite_error(std::move(r.error())));
  if (auto r = conn.set_busy_timeout(kWriterBusyTimeoutMs); !r)
    return std::unexpected(sqlite_error(std::move(r.error())));
  return {};
}

// Nothing in a folder the user owns (and that is no link) can be swapped by another user, so the
// checks of the folder and then the file hold while SQLite opens the file by its name.
CacheResult<void> refuse_foreign(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  for (const std::filesystem::path& entry : {folder, path}) {
    // A bare file name has an empty parent path, which leaves only the file to check.
    if (entry.empty()) continue;
    if (auto why = cache_files::foreign_entry(entry))
      return std::unexpected(CacheError::not_ours(path_to_utf8(entry), std::move(*why)));
  }
  return {};
}

}  // namespace

std::filesystem::path cache_path(const std::filesystem::path& data_dir, std::string_view portal,
                                 std::int64_t user_id) {
  // The key never is "", "." or "..", so neither this path nor the removal below leaves "accounts".
  return data_dir / "accounts" / portal_key(portal) / std::to_string(user_id) / "cache.db";
}

// Runs the steps still lacking, each in its own transaction: from version 0 all three scripts,
// from version 1 the second and third. A new script needs its own step here and a higher
// kCacheSchemaVersion, or the early return below would skip it.
CacheResult<void> migrate_cache(sql::Connection& conn) {
  auto v = read_user_version(conn);
  if (!v) return std::unexpected(sqlite_error(std::move(v.error())));
  if (*v > kCacheSchemaVersion) return std::unexpected(CacheError::too_new(*v));
  // An up-to-date file leaves here without taking the write lock.
  if (*v == kCacheSchemaVersion) return {};
  if (*v < 1) {
    if (auto r = run_step(conn, 1, kScript1); !r) return r;
  }
  if (*v < 2) {
    if (auto r = run_step(conn, 2, kScript2); !r) return r;
  }
  return run_step(conn, 3, kScript3);
}

CacheResult<CacheDb> open_cache(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    // An error while looking counts as "not a directory", so the creation below is tried and
    // reports the cause.
    if (!std::filesystem::is_directory(folder, ec)) {
      if (auto made = cache_files::create_private_folders(folder); !made)
        return std::unexpected(CacheError::create_dir(path_to_utf8(folder), made.error().message()));
    }
  }
  // Comes before the file is created, so nothing is written into a folder that is refused.
  if (auto refused = refuse_foreign(path); !refused) return std::unexpected(std::move(refused.error()));
  // Cached messages are for this user only: the file exists with its private mode before SQLite
  // opens it, and the -wal and -shm files SQLite makes take the mode of the database.
  if (auto made = cache_files::create_private_file(path); !made)
    return std::unexpected(sqlite_error({SQLITE_CANTOPEN, made.error().message()}));
  auto conn = sql::Connection::open(path, sql::OpenMode::ReadWriteCreate);
  if (!conn) return std::unexpected(sqlite_error(std::move(conn.error())));
  // In force from the first statement: switching to WAL needs a lock another connection may hold.
  if (auto r = conn->set_busy_timeout(kWriterBusyTimeoutMs); !r)
    return std::unexpected(sqlite_error(std::move(r.error())));
  if (auto r = set_pragmas(*conn); !r) return std::unexpected(std::move(r.error()));
  if (auto r = migrate_cache(*conn); !r) return std::unexpected(std::move(r.error()));
  return CacheDb(path, std::move(*conn));
}

CacheResult<CacheDb> open_memory_cache() {
  // Each ":memory:" connection is a separate, empty database, so the schema is built every time.
  // There is no file, hence no ownership check or private mode.
  auto conn = sql::Connection::open(":memory:", sql::OpenMode::ReadWriteCreate);
  if (!conn) return std::unexpected(sqlite_error(std::move(conn.error())));
  if (auto r = set_pragmas(*conn); !r) return std::unexpected(std::move(r.error()));
  if (auto r = migrate_cache(*conn); !r) return std::unexpected(std::move(r.error()));
  return CacheDb(":memory:", std::move(*conn));
}

// Does not look at user_version, so the caller gets whatever schema the file holds. The ownership
// check applies to reading too, and the lock wait is the short reader one.
CacheResult<CacheDb> open_cache_readonly(const std::filesystem::path& path) {
  if (auto refused = refuse_foreign(path); !refused) return std::unexpected(std::move(refused.error()));
  auto conn = sql::Connection::open(path, sql::OpenMode::ReadOnly);
  if (!conn) return std::unexpected(sqlite_error(std::move(conn.error())));
  if (auto r = conn->set_busy_timeout(kReaderBusyTimeoutMs); !r)
    return std::unexpected(sqlite_error(std::move(r.error())));
  return CacheDb(path, std::move(*conn));
}

CacheResult<void> delete_account_cache(const std::filesystem::path& data_dir, std::string_view portal,
                                       std::int64_t user_id) {
  // The parent of cache.db is the user-id folder; the portal folder above it stays, as it may hold
  // other accounts.
  std::filesystem::path folder = cache_path(data_dir, portal, user_id).parent_path();
  std::error_code ec;
  (void)std::filesystem::symlink_status(folder, ec);
  // A missing folder is reported through `ec` and ends here as success.
  if (ec) return {};
  // Takes the -wal and -shm files along with the database. A symbolic link is removed itself, not
  // followed.
  std::filesystem::remove_all(folder, ec);
  if (ec) return std::unexpected(CacheError::io(ec.message()));
  return {};
}

}  // namespace qov
