/*
 * Stores chats and users in the cache's tables and reads them back as records. Writers bind a
 * record to an upsert and run it, with one prepared statement and one transaction for a whole
 * list. Readers add a condition or an order to a shared column list, step through the rows and map
 * each by column position, so the column lists, the bind numbers and the mappers must change
 * together. The first failing SQLite call ends an operation and its error is returned.
 */
#include "cache/chats.hpp"

#include <unordered_set>

#include "api/records_json.hpp"
#include "cache/sql_util.hpp"
#include "util/text_time.hpp"

namespace qov {

using cache_detail::RowReader;

namespace {

// map_chat_row reads these columns by index, counted from 0. The order differs from the upsert's:
// here last_message_json (6) comes before unread (7), there unread is ?7 and the JSON ?8.
constexpr std::string_view kChatSelect =
    "SELECT dialog_id, chat_id, kind, title, avatar, color, last_message_json, unread, date_last_activity,"
    " pinned, muted, marked_id, last_read_message_id, unread_marked FROM chats";

// The parameter numbers are those bind_chat uses. On a known dialog_id every other column is
// overwritten, so the record passed in must be complete: a field left at its default replaces the
// cached value.
constexpr std::string_view kChatUpsert =
    "INSERT INTO chats(dialog_id, chat_id, kind, title, avatar, color, unread, last_message_json,"
    " date_last_activity, pinned, muted, marked_id, last_read_message_id, unread_marked)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)"
    " ON CONFLICT(dialog_id) DO UPDATE SET chat_id = excluded.chat_id, kind = excluded.kind,"
    " title = excluded.title, avatar = excluded.avatar, color = excluded.color, unread = excluded.unread,"
    " last_message_json = excluded.last_message_json, date_last_activity = excluded.date_last_activity,"
    " pinned = excluded.pinned, muted = excluded.muted, marked_id = excluded.marked_id,"
    " last_read_message_id = excluded.last_read_message_id, unread_marked = excluded.unread_marked";

constexpr std::string_view kUserColumns = "SELECT id, name, avatar, color, work_position, status FROM users";

// A known id is updated in place, and updated_at is renewed even when nothing else in the row
// differs.
constexpr std::string_view kUserUpsert =
    "INSERT INTO users(id, name, avatar, color, work_position, status, updated_at)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
    " ON CONFLICT(id) DO UPDATE SET name = excluded.name, avatar = excluded.avatar,"
    " color = excluded.color, work_position = excluded.work_position, status = excluded.status,"
    " updated_at = excluded.updated_at";

// Parameters count from 1 in the order of kChatUpsert's column list. The preview stays an empty
// optional when the chat has no last message. Flags are widened to 0 or 1.
sql::Result<void> bind_chat(sql::Statement& st, const Chat& c) {
  std::optional<std::string> preview;
  if (c.last_message) preview = to_json(*c.last_message);
  if (auto r = st.bind(1, std::string_view(c.dialog_id)); !r) return r;
  if (auto r = st.bind(2, c.chat_id); !r) return r;
  if (auto r = st.bind(3, std::string_view(c.kind)); !r) return r;
  if (auto r = st.bind(4, std::string_view(c.title)); !r) return r;
  if (auto r = st.bind(5, std::string_view(c.avatar)); !r) return r;
  if (auto r = st.bind(6, std::string_view(c.color)); !r) return r;
  if (auto r = st.bind(7, static_cast<std::int64_t>(c.unread)); !r) return r;
  if (auto r = st.bind(8, preview); !r) return r;
  if (auto r = st.bind(9, c.date_last_activity); !r) return r;
  if (auto r = st.bind(10, std::int64_t{c.pinned}); !r) return r;
  if (auto r = st.bind(11, std::int64_t{c.muted}); !r) return r;
  if (auto r = st.bind(12, c.marked_id); !r) return r;
  if (auto r = st.bind(13, c.last_read_message_id); !r) return r;
  return st.bind(14, std::int64_t{c.unread_marked});
}

// Opens no transaction; both callers in this file hold one, so a chat cannot vanish while its
// readers stay. The messages are not touched here.
CacheResult<void> delete_chat_rows(sql::Connection& conn, std::string_view dialog_id) {
  QOV_CACHE_LET(chats, conn.prepare("DELETE FROM chats WHERE dialog_id = ?1"));
  QOV_CACHE_TRY(chats.bind(1, dialog_id));
  QOV_CACHE_TRY(chats.run());
  QOV_CACHE_LET(readers, conn.prepare("DELETE FROM readers WHERE dialog_id = ?1"));
  QOV_CACHE_TRY(readers.bind(1, dialog_id));
  QOV_CACHE_TRY(readers.run());
  return {};
}

// Expects a statement with its parameters bound but not yet stepped. An error in a later row
// discards the users already collected.
CacheResult<std::vector<User>> collect_user_rows(sql::Statement& st) {
  std::vector<User> out;
  for (;;) {
    QOV_CACHE_LET(row, st.step());
    if (!row) return out;
    QOV_CACHE_LET(user, map_user_row(st));
    out.push_back(std::move(user));
  }
}

}  // namespace

// The indexes follow kChatSelect. The reader's error is looked at once, after the last column, so
// the half-filled chat is dropped if a read failed.
CacheResult<Chat> map_chat_row(const sql::Statement& row) {
  RowReader r(row);
  Chat c;
  // A broken preview never fails the read: the chat just has no last message.
  if (auto json = row.optional_text(6); json && *json) {
    if (auto preview = message_preview_from_json(std::string_view(**json)))
      c.last_message = std::move(*preview);
  }
  c.dialog_id = r.text(0);
  c.chat_id = r.int64(1);
  c.kind = r.text(2);
  c.title = r.text(3);
  c.avatar = r.text(4);
  c.color = r.text(5);
  // Keeps the low 32 bits: a stored 5 gives 5, while a stored -1 would give 4294967295.
  c.unread = static_cast<std::uint32_t>(static_cast<std::uint64_t>(r.int64(7)));
  c.date_last_activity = r.int64(8);
  c.pinned = r.boolean(9);
  c.muted = r.boolean(10);
  c.marked_id = r.optional_int64(11);
  c.last_read_message_id = r.optional_int64(12);
  c.unread_marked = r.boolean(13);
  if (r.error()) return std::unexpected(CacheError::sqlite(*r.error()));
  return c;
}

CacheResult<std::vector<Chat>> collect_chat_rows(sql::Statement& st) {
  std::vector<Chat> out;
  for (;;) {
    QOV_CACHE_LET(row, st.step());
    // A false row means the end of the results, so an empty table gives an empty list and not an
    // error.
    if (!row) return out;
    QOV_CACHE_LET(chat, map_chat_row(st));
    out.push_back(std::move(chat));
  }
}

CacheResult<std::vector<Chat>> load_chat_list(CacheDb& db) {
  std::string sql(kChatSelect);
  // dialog_id is unique, so it settles ties and the order is the same on each load. The limit
  // applies after sorting and cuts the least recently active unpinned chats first.
  sql += " ORDER BY pinned DESC, date_last_activity DESC, dialog_id ASC LIMIT 1000";
  QOV_CACHE_LET(st, db.conn().prepare(sql));
  return collect_chat_rows(st);
}

CacheResult<std::optional<Chat>> load_chat(CacheDb& db, std::string_view dialog_id) {
  std::string sql(kChatSelect);
  sql += " WHERE dialog_id = ?1";
  // The SQL text is the same on every call, with the id bound as a parameter, which suits a cached
  // statement.
  QOV_CACHE_LET(st, db.conn().prepare_cached(sql));
  QOV_CACHE_TRY(st.bind(1, dialog_id));
  QOV_CACHE_LET(row, st.step());
  // An unknown dialog is an empty optional, not an error.
  if (!row) return std::optional<Chat>{};
  QOV_CACHE_LET(chat, map_chat_row(st));
  return std::optional<Chat>{std::move(chat)};
}

// Prepares its statement on each call; for a list, save_chats prepares once and commits once.
CacheResult<void> upsert_chat(sql::Connection& conn, const Chat& chat) {
  QOV_CACHE_LET(st, conn.prepare(kChatUpsert));
  QOV_CACHE_TRY(bind_chat(st, chat));
  QOV_CACHE_TRY(st.run());
  return {};
}

// Adds and updates only: cached chats absent from the list stay. If an id occurs twice, the later
// entry wins.
CacheResult<void> save_chats(CacheDb& db, std::span<const Chat> chats) {
  if (chats.empty()) return {};
  QOV_CACHE_LET(tx, sql::Transaction::begin(db.conn()));
  QOV_CACHE_LET(st, db.conn().prepare(kChatUpsert));
  for (const Chat& chat : chats) {
    QOV_CACHE_TRY(bind_chat(st, chat));
    QOV_CACHE_TRY(st.run());
    // SQLite takes new bindings only on a statement that has been reset.
    st.reset();
  }
  QOV_CACHE_TRY(tx.commit());
  return {};
}

// Returns ids in no set order and without the limit of load_chat_list, so prune_chats also sees
// the chats beyond the first 1000.
CacheResult<std::vector<std::string>> collect_dialog_ids(CacheDb& db) {
  QOV_CACHE_LET(st, db.conn().prepare("SELECT dialog_id FROM chats"));
  std::vector<std::string> out;
  for (;;) {
    QOV_CACHE_LET(row, st.step());
    if (!row) return out;
    QOV_CACHE_LET(id, st.text(0));
    out.push_back(std::move(id));
  }
}

// Deletes and upserts share one transaction, so other connections do not see a half-changed list.
// With A, B, C cached and B, D passed in, A and C are deleted, B is updated and D inserted. An
// empty list is not a shortcut here: it deletes every cached chat.
CacheResult<void> prune_chats(CacheDb& db, std::span<const Chat> chats) {
  // Reads the cached ids first: immediate, so a lock held by another writer is waited for.
  QOV_CACHE_LET(tx, sql::Transaction::begin(db.conn(), sql::TransactionMode::Immediate));
  QOV_CACHE_LET(cached, collect_dialog_ids(db));
  // The set holds views into the ids of `chats`, which outlives it, so no id is copied.
  std::unordered_set<std::string_view> keep;
  for (const Chat& c : chats) keep.insert(c.dialog_id);
  for (const std::string& id : cached) {
    if (!keep.contains(id)) QOV_CACHE_TRY(delete_chat_rows(db.conn(), id));
  }
  QOV_CACHE_LET(st, db.conn().prepare(kChatUpsert));
  for (const Chat& chat : chats) {
    QOV_CACHE_TRY(bind_chat(st, chat));
    QOV_CACHE_TRY(st.run());
    st.reset();
  }
  QOV_CACHE_TRY(tx.commit());
  return {};
}

CacheResult<void> delete_cached_chat(CacheDb& db, std::string_view dialog_id) {
  QOV_CACHE_LET(tx, sql::Transaction::begin(db.conn()));
  QOV_CACHE_TRY(delete_chat_rows(db.conn(), dialog_id));
  // Forgets the remembered open dialog only when it is this one; another dialog's entry does not
  // match the value and stays.
  QOV_CACHE_LET(meta, db.conn().prepare("DELETE FROM meta WHERE key = 'open_dialog' AND value = ?1"));
  QOV_CACHE_TRY(meta.bind(1, dialog_id));
  QOV_CACHE_TRY(meta.run());
  QOV_CACHE_TRY(tx.commit());
  return {};
}

CacheResult<void> upsert_users(CacheDb& db, std::span<const User> users) {
  if (users.empty()) return {};
  // The clock is read once, before the loop, and passed on as a plain number; the other overload
  // takes the time from its caller.
  return upsert_users(db, users, now_millis());
}

// Users outside the list are left alone. An empty list returns before a transaction is begun.
CacheResult<void> upsert_users(CacheDb& db, std::span<const User> users, std::int64_t now_ms) {
  if (users.empty()) return {};
  QOV_CACHE_LET(tx, sql::Transaction::begin(db.conn()));
  QOV_CACHE_LET(st, db.conn().prepare(kUserUpsert));
  for (const User& u : users) {
    QOV_CACHE_TRY(st.bind(1, u.id));
    QOV_CACHE_TRY(st.bind(2, std::string_view(u.name)));
    QOV_CACHE_TRY(st.bind(3, std::string_view(u.avatar)));
    QOV_CACHE_TRY(st.bind(4, std::string_view(u.color)));
    QOV_CACHE_TRY(st.bind(5, std::string_view(u.work_position)));
    QOV_CACHE_TRY(st.bind(6, std::string_view(u.status)));
    QOV_CACHE_TRY(st.bind(7, now_ms));
    QOV_CACHE_TRY(st.run());
    st.reset();
  }
  QOV_CACHE_TRY(tx.commit());
  return {};
}

// The row must come from kUserColumns, whose order these indexes follow; updated_at is not among
// its columns and is not returned.
CacheResult<User> map_user_row(const sql::Statement& row) {
  RowReader r(row);
  User u;
  u.id = r.int64(0);
  u.name = r.text(1);
  u.avatar = r.text(2);
  u.color = r.text(3);
  u.work_position = r.text(4);
  u.status = r.text(5);
  if (r.error()) return std::unexpected(CacheError::sqlite(*r.error()));
  return u;
}

CacheResult<std::vector<User>> load_all_users(CacheDb& db) {
  std::string sql(kUserColumns);
  sql += " ORDER BY id";
  QOV_CACHE_LET(st, db.conn().prepare(sql));
  return collect_user_rows(st);
}

// Three ids give "IN (?,?,?)", bound as 1 to 3. The result is ordered by id, not as asked: 7, 3, 7
// gives at most users 3 and 7, once each, and an unknown id gives no row. SQLite limits the
// parameters of one statement, so a list longer than that limit fails in prepare.
CacheResult<std::vector<User>> load_users_by_ids(CacheDb& db, std::span<const std::int64_t> ids) {
  if (ids.empty()) return std::vector<User>{};
  std::string sql(kUserColumns);
  sql += " WHERE id IN (";
  for (std::size_t i = 0; i < ids.size(); ++i) sql += i ? ",?" : "?";
  sql += ") ORDER BY id";
  QOV_CACHE_LET(st, db.conn().prepare(sql));
  for (std::size_t i = 0; i < ids.size(); ++i) QOV_CACHE_TRY(st.bind(static_cast<int>(i + 1), ids[i]));
  return collect_user_rows(st);
}

CacheResult<std::optional<User>> load_user(CacheDb& db, std::int64_t user_id) {
  std::string sql(kUserColumns);
  sql += " WHERE id = ?1";
  QOV_CACHE_LET(st, db.conn().prepare(sql));
  QOV_CACHE_TRY(st.bind(1, user_id));
  QOV_CACHE_LET(row, st.step());
  // An id that is not cached gives an empty optional, so callers can tell it from a failed read.
  if (!row) return std::optional<User>{};
  QOV_CACHE_LET(user, map_user_row(st));
  return std::optional<User>{std::move(user)};
}

}  // namespace qov
