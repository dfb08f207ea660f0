/*
 * Keeps one row of unsent text per dialog and reads all of them back as a map. Saving an empty
 * text deletes the row, so a cleared draft leaves nothing to load. Each save is a single statement
 * and needs no transaction of its own.
 */
#include "cache/drafts.hpp"

namespace qov {

namespace {

CacheError sqlite_error(sql::SqlError e) {
  return CacheError::sqlite(std::move(e));
}

}  // namespace

CacheResult<void> save_draft(CacheDb& db, std::string_view dialog_id, std::string_view text,
                             std::int64_t now_ms) {
  auto st = text.empty() ? db.conn().prepare("DELETE FROM drafts WHERE dialog_id = ?1")
                         : db.conn().prepare(
                               "INSERT INTO drafts(dialog_id, text, updated_at) VALUES (?1, ?2, ?3) "
                               "ON CONFLICT(dialog_id) DO UPDATE SET text = excluded.text, "
                               "updated_at = excluded.updated_at");
  if (!st) return std::unexpected(sqlite_error(std::move(st.error())));
  if (auto r = st->bind(1, dialog_id); !r) return std::unexpected(sqlite_error(std::move(r.error())));
  // The DELETE has only ?1, and SQLite answers a bind to a missing parameter with an error.
  if (!text.empty()) {
    if (auto r = st->bind(2, text); !r) return std::unexpected(sqlite_error(std::move(r.error())));
    if (auto r = st->bind(3, now_ms); !r) return std::unexpected(sqlite_error(std::move(r.error())));
  }
  // Deleting a draft that was not stored changes no row and still succeeds.
  if (auto r = st->run(); !r) return std::unexpected(sqlite_error(std::move(r.error())));
  return {};
}

CacheResult<std::map<std::string, std::string>> load_drafts(CacheDb& db) {
  auto st = db.conn().prepare("SELECT dialog_id, text FROM drafts");
  if (!st) return std::unexpected(sqlite_error(std::move(st.error())));
  std::map<std::string, std::string> out;
  while (true) {
    auto row = st->step();
    // An error part-way returns no drafts at all, not the ones read so far.
    if (!row) return std::unexpected(sqlite_error(std::move(row.error())));
    if (!*row) break;
    auto id = st->text(0);
    if (!id) return std::unexpected(sqlite_error(std::move(id.error())));
    auto text = st->text(1);
    if (!text) return std::unexpected(sqlite_error(std::move(text.error())));
    // An empty stored text counts as no draft, matching save_draft.
    if (!text->empty()) out[std::move(*id)] = std::move(*text);
  }
  return out;
}

}  // namespace qov
