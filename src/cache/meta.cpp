/*
 * Stores and reads text values by key in the meta table, with typed helpers for the open dialog
 * and the last chat sync time on top. The helpers go through meta_get, meta_set and meta_delete,
 * which turn a failed SQL step into a CacheError. No function here opens a transaction, so a
 * caller can run them inside its own, as the personal folder edit does.
 */
#include "cache/meta.hpp"

#include <fmt/format.h>

#include "util/parse_int.hpp"

namespace qov {

namespace {
CacheError sqlite_error(sql::SqlError e) {
  return CacheError::sqlite(std::move(e));
}
}  // namespace

std::string folder_page_meta_key(std::string_view folder_id, bool unread_only) {
  return fmt::format("folder_page:{}:{}", folder_id, unread_only ? 1 : 0);
}

// The result has two layers: the outer one carries a database error, the inner one is none when
// the key has no row.
CacheResult<std::optional<std::string>> meta_get(CacheDb& db, std::string_view key) {
  auto st = db.conn().prepare("SELECT value FROM meta WHERE key = ?1");
  if (!st) return std::unexpected(sqlite_error(std::move(st.error())));
  if (auto r = st->bind(1, key); !r) return std::unexpected(sqlite_error(std::move(r.error())));
  auto row = st->step();
  if (!row) return std::unexpected(sqlite_error(std::move(row.error())));
  if (!*row) return std::optional<std::string>{};
  auto value = st->text(0);
  if (!value) return std::unexpected(sqlite_error(std::move(value.error())));
  return std::optional<std::string>{std::move(*value)};
}

CacheResult<void> meta_set(CacheDb& db, std::string_view key, std::string_view value) {
  // Inserts or overwrites in one statement, which relies on key being unique in the table.
  auto st = db.conn().prepare(
      "INSERT INTO meta(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!st) return std::unexpected(sqlite_error(std::move(st.error())));
  if (auto r = st->bind(1, key); !r) return std::unexpected(sqlite_error(std::move(r.error())));
  if (auto r = st->bind(2, value); !r) return std::unexpected(sqlite_error(std::move(r.error())));
  if (auto r = st->run(); !r) return std::unexpected(sqlite_error(std::move(r.error())));
  return {};
}

CacheResult<void> meta_delete(CacheDb& db, std::string_view key) {
  auto st = db.conn().prepare("DELETE FROM meta WHERE key = ?1");
  if (!st) return std::unexpected(sqlite_error(std::move(st.error())));
  if (auto r = st->bind(1, key); !r) return std::unexpected(sqlite_error(std::move(r.error())));
  if (auto r = st->run(); !r) return std::unexpected(sqlite_error(std::move(r.error())));
  return {};
}

// Closing the dialog removes the row, so a later meta_get gives none and not an empty text.
CacheResult<void> set_open_dialog(CacheDb& db, const std::optional<std::string>& dialog_id) {
  if (dialog_id) return meta_set(db, kMetaOpenDialog, *dialog_id);
  return meta_delete(db, kMetaOpenDialog);
}

CacheResult<std::optional<std::int64_t>> load_last_chat_sync(CacheDb& db) {
  auto value = meta_get(db, kMetaLastChatSyncAt);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<std::int64_t>{};
  return parse_i64(**value);
}

CacheResult<void> save_last_chat_sync(CacheDb& db, std::int64_t time_ms) {
  // Written as plain decimal, the form load_last_chat_sync parses back.
  return meta_set(db, kMetaLastChatSyncAt, fmt::format("{}", time_ms));
}

}  // namespace qov
