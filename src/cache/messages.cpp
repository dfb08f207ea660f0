/*
 * Reads and writes cached messages and read marks through prepared SQLite statements on the shared
 * CacheDb connection. Rows become records column by column, and the plain columns' errors are
 * collected in a RowReader and checked once the row is read. Saving a message looks up its stored
 * state first, because the edited flag depends on both the old row and the new record. The
 * functions that change several rows do so in one transaction and commit last, so a failure on the
 * way returns before the commit.
 */
#include "cache/messages.hpp"

#include <algorithm>
#include <unordered_map>

#include "api/records_json.hpp"
#include "cache/sql_util.hpp"

namespace qov {

using cache_detail::RowReader;

namespace {

// The column order is a contract with map_message_row, which reads by index 0 to 16; a column
// added in the middle shifts every index after it. Descending order makes the limit keep the
// newest rows.
constexpr std::string_view kMessageSelect =
    "SELECT chat_id, id, dialog_id, author_id, author_name, date, text, unread, system, uuid, edited,"
    " deleted, viewed_by_others, reply_to, forward_json, files_json, reactions_json"
    " FROM messages WHERE dialog_id = ?1 ORDER BY id DESC LIMIT ?2";

// Placeholders ?1 to ?17 follow the order in bind_message. On a conflict every column except the
// key pair (dialog_id, id) is overwritten, NULLs included, so whatever must survive from the old
// row has to be merged into the bound values beforehand.
constexpr std::string_view kMessageUpsert =
    "INSERT INTO messages(chat_id, id, dialog_id, author_id, author_name, date, text, unread, system, uuid,"
    " edited, deleted, viewed_by_others, reply_to, forward_json, files_json, reactions_json)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"
    " ON CONFLICT(dialog_id, id) DO UPDATE SET chat_id = excluded.chat_id, author_id = excluded.author_id,"
    " author_name = excluded.author_name, date = excluded.date, text = excluded.text,"
    " unread = excluded.unread, system = excluded.system, uuid = excluded.uuid, edited = excluded.edited,"
    " deleted = excluded.deleted, viewed_by_others = excluded.viewed_by_others,"
    " reply_to = excluded.reply_to, forward_json = excluded.forward_json,"
    " files_json = excluded.files_json, reactions_json = excluded.reactions_json";

// stored_state reads these columns as 0, 1 and 2, in this order.
constexpr std::string_view kStoredState =
    "SELECT edited, deleted, text FROM messages WHERE dialog_id = ?1 AND id = ?2";

// The part of a stored row that merged_edited needs to decide on the edited flag.
struct StoredState {
  bool edited = false;
  bool deleted = false;
  std::string text;
};

// A changed text marks a message edited and the mark stays; a deletion clears it; a message that
// comes back from deletion takes the incoming flag.
bool merged_edited(const ChatMessage& m, const std::optional<StoredState>& stored) {
  // Tested first, so a deletion drops the mark even when the stored row or the incoming record has
  // it set.
  if (m.deleted) return false;
  if (!stored) return m.edited;
  if (stored->deleted) return m.edited;
  if (stored->edited) return true;
  if (m.edited) return true;
  // An empty text on either side is not taken as a change. Stored "hi" and incoming "hi!" give
  // true, while stored "" and incoming "hi" give false.
  return !stored->text.empty() && !m.text.empty() && stored->text != m.text;
}

// Text of a JSON column, or none when it is NULL or not text: a broken value never fails the read.
std::optional<std::string> json_column(const sql::Statement& st, int col) {
  auto v = st.optional_text(col);
  if (!v) return std::nullopt;
  // The value is itself optional, so a NULL column passes through here as none.
  return std::move(*v);
}

// The JSON columns go through json_column and not through the RowReader, so a column that is
// unreadable or does not parse leaves the member at its default and the message still loads. The
// plain columns are strict: one failed read among them fails the row.
CacheResult<ChatMessage> map_message_row(const sql::Statement& st) {
  ChatMessage m;
  if (auto json = json_column(st, 14)) {
    if (auto fwd = forward_info_from_json(std::string_view(*json))) m.forward = std::move(*fwd);
  }
  if (auto json = json_column(st, 15)) {
    if (auto files = files_from_json(std::string_view(*json))) m.files = std::move(*files);
  }
  if (auto json = json_column(st, 16)) {
    if (auto reactions = reactions_from_json(std::string_view(*json))) m.reactions = std::move(*reactions);
  }
  RowReader r(st);
  m.chat_id = r.int64(0);
  m.id = r.int64(1);
  m.dialog_id = r.text(2);
  m.author_id = r.int64(3);
  m.author_name = r.text(4);
  m.date = r.int64(5);
  m.text = r.text(6);
  m.unread = r.boolean(7);
  m.system = r.boolean(8);
  m.uuid = r.optional_text(9);
  m.edited = r.boolean(10);
  m.deleted = r.boolean(11);
  m.viewed_by_others = r.boolean(12);
  m.reply_to = r.optional_int64(13);
  // One check covers all the reads above, so it has to stay after the last of them and before the
  // record is returned.
  if (r.error()) return std::unexpected(CacheError::sqlite(*r.error()));
  return m;
}

// Looks up the row that the upsert would overwrite; none means the message is new to the cache.
// The caller prepares the statement once and passes it in for each message.
CacheResult<std::optional<StoredState>> stored_state(sql::Statement& st, const ChatMessage& m) {
  // Needed on entry because the path that finds no row returns without a reset.
  st.reset();
  QOV_CACHE_TRY(st.bind(1, std::string_view(m.dialog_id)));
  QOV_CACHE_TRY(st.bind(2, m.id));
  QOV_CACHE_LET(row, st.step());
  if (!row) return std::optional<StoredState>{};
  RowReader r(st);
  StoredState s{r.boolean(0), r.boolean(1), r.text(2)};
  if (r.error()) return std::unexpected(CacheError::sqlite(*r.error()));
  // The text is already held by s, so the statement can let go of its row before the caller writes
  // to the same table.
  st.reset();
  return std::optional<StoredState>{std::move(s)};
}

// Takes the edited flag as a separate argument because the merged value is stored, not the one in
// the message. The bind numbers must match the placeholders of kMessageUpsert.
sql::Result<void> bind_message(sql::Statement& st, const ChatMessage& m, bool edited) {
  // Stays empty for a message without a forward, whereas files and reactions are bound as JSON
  // text even when there are none.
  std::optional<std::string> forward;
  if (m.forward) forward = to_json(*m.forward);
  const std::string files = files_to_json(m.files);
  const std::string reactions = reactions_to_json(m.reactions);
  if (auto r = st.bind(1, m.chat_id); !r) return r;
  if (auto r = st.bind(2, m.id); !r) return r;
  if (auto r = st.bind(3, std::string_view(m.dialog_id)); !r) return r;
  if (auto r = st.bind(4, m.author_id); !r) return r;
  if (auto r = st.bind(5, std::string_view(m.author_name)); !r) return r;
  if (auto r = st.bind(6, m.date); !r) return r;
  if (auto r = st.bind(7, std::string_view(m.text)); !r) return r;
  if (auto r = st.bind(8, std::int64_t{m.unread}); !r) return r;
  if (auto r = st.bind(9, std::int64_t{m.system}); !r) return r;
  if (auto r = st.bind(10, m.uuid); !r) return r;
  if (auto r = st.bind(11, std::int64_t{edited}); !r) return r;
  if (auto r = st.bind(12, std::int64_t{m.deleted}); !r) return r;
  if (auto r = st.bind(13, std::int64_t{m.viewed_by_others}); !r) return r;
  if (auto r = st.bind(14, m.reply_to); !r) return r;
  if (auto r = st.bind(15, forward); !r) return r;
  if (auto r = st.bind(16, std::string_view(files)); !r) return r;
  return st.bind(17, std::string_view(reactions));
}

}  // namespace

CacheResult<std::vector<ChatMessage>> load_messages(CacheDb& db, std::string_view dialog_id,
                                                    std::int64_t limit) {
  QOV_CACHE_LET(st, db.conn().prepare(kMessageSelect));
  QOV_CACHE_TRY(st.bind(1, dialog_id));
  QOV_CACHE_TRY(st.bind(2, limit));
  std::vector<ChatMessage> out;
  for (;;) {
    QOV_CACHE_LET(row, st.step());
    if (!row) break;
    // A row that cannot be mapped ends the whole load with its error; the rows read so far are not
    // returned.
    QOV_CACHE_LET(m, map_message_row(st));
    out.push_back(std::move(m));
  }
  // With ids 1 to 5 and a limit of 3 the query yields 5, 4, 3, and the reversal makes it 3, 4, 5.
  std::reverse(out.begin(), out.end());
  return out;
}

// Each message is looked up and written before the next one is looked up, so a repeated id sees
// its own earlier write. A new message given as "a" and then as "b" ends with text "b" and the
// edited mark, provided neither record is deleted.
CacheResult<void> upsert_messages(CacheDb& db, std::span<const ChatMessage> messages) {
  // Leaves before a write lock is taken for nothing.
  if (messages.empty()) return {};
  // Reads before it writes: only a transaction that takes the write lock first waits for another
  // writer; upgrading a read transaction would fail at once.
  QOV_CACHE_LET(tx, sql::Transaction::begin(db.conn(), sql::TransactionMode::Immediate));
  QOV_CACHE_LET(write, db.conn().prepare(kMessageUpsert));
  QOV_CACHE_LET(read, db.conn().prepare(kStoredState));
  for (const ChatMessage& m : messages) {
    QOV_CACHE_LET(stored, stored_state(read, m));
    QOV_CACHE_TRY(bind_message(write, m, merged_edited(m, stored)));
    QOV_CACHE_TRY(write.run());
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // round depends on this.
    write.reset();
  }
  QOV_CACHE_TRY(tx.commit());
  return {};
}

// An id without a row matches nothing and is no error. The ids are removed together or, when one
// delete fails, the commit is not reached.
CacheResult<void> delete_messages(CacheDb& db, std::string_view dialog_id,
                                  std::span<const std::int64_t> ids) {
  if (ids.empty()) return {};
  QOV_CACHE_LET(tx, sql::Transaction::begin(db.conn()));
  QOV_CACHE_LET(st, db.conn().prepare("DELETE FROM messages WHERE dialog_id = ?1 AND id = ?2"));
  for (std::int64_t id : ids) {
    QOV_CACHE_TRY(st.bind(1, dialog_id));
    QOV_CACHE_TRY(st.bind(2, id));
    QOV_CACHE_TRY(st.run());
    st.reset();
  }
  QOV_CACHE_TRY(tx.commit());
  return {};
}

CacheResult<std::optional<std::int64_t>> max_message_id(CacheDb& db, std::string_view dialog_id) {
  QOV_CACHE_LET(st, db.conn().prepare("SELECT MAX(id) FROM messages WHERE dialog_id = ?1"));
  QOV_CACHE_TRY(st.bind(1, dialog_id));
  QOV_CACHE_LET(row, st.step());
  if (!row) return std::optional<std::int64_t>{};
  // MAX without GROUP BY yields one row even for a dialog with no messages, and its value is then
  // NULL. That NULL is what becomes none here.
  QOV_CACHE_LET(max, st.optional_int64(0));
  return max;
}

CacheResult<std::int64_t> mark_message_edited(CacheDb& db, std::int64_t message_id) {
  QOV_CACHE_LET(st, db.conn().prepare("UPDATE messages SET edited = 1 WHERE id = ?1"));
  QOV_CACHE_TRY(st.bind(1, message_id));
  QOV_CACHE_TRY(st.run());
  // SQLite counts the rows the update matched, so a message that was already marked edited is
  // counted too.
  return static_cast<std::int64_t>(st.changes());
}

// Entries with the same message id come in no fixed order, since the query sorts by nothing else.
CacheResult<std::vector<ReaderEntry>> load_readers(CacheDb& db, std::string_view dialog_id) {
  QOV_CACHE_LET(
      st, db.conn().prepare(
              "SELECT user_id, name, message_id FROM readers WHERE dialog_id = ?1 ORDER BY message_id DESC"));
  QOV_CACHE_TRY(st.bind(1, dialog_id));
  std::vector<ReaderEntry> out;
  for (;;) {
    QOV_CACHE_LET(row, st.step());
    if (!row) return out;
    RowReader r(st);
    ReaderEntry e{r.int64(0), r.text(1), r.int64(2)};
    if (r.error()) return std::unexpected(CacheError::sqlite(*r.error()));
    out.push_back(std::move(e));
  }
}

CacheResult<void> replace_readers(CacheDb& db, std::string_view dialog_id,
                                  std::span<const ReaderEntry> entries) {
  // The portal may list a user twice; one entry per user keeps the primary key from failing the
  // whole refresh every time, and the furthest read mark is the one that counts.
  std::vector<ReaderEntry> unique;
  // Maps a user id to an index in `unique`. An index stays valid when the vector grows, which a
  // pointer or iterator would not.
  std::unordered_map<std::int64_t, std::size_t> slot;
  for (const ReaderEntry& e : entries) {
    // unique.size() is the position a new entry is about to take. For (user 7, message 10), (9,
    // 4), (7, 12) the slots are 7 to 0 and 9 to 1, and the third entry replaces index 0 because 12
    // > 10.
    auto [it, fresh] = slot.try_emplace(e.user_id, unique.size());
    if (fresh) {
      unique.push_back(e);
    } else if (e.message_id > unique[it->second].message_id) {
      // The whole entry is replaced, so the name comes from the same entry as the mark. On equal
      // message ids the first entry stays.
      unique[it->second] = e;
    }
  }

  // The delete and the inserts share one transaction, so a failed insert does not commit an
  // emptied list.
  QOV_CACHE_LET(tx, sql::Transaction::begin(db.conn()));
  QOV_CACHE_LET(clear, db.conn().prepare("DELETE FROM readers WHERE dialog_id = ?1"));
  QOV_CACHE_TRY(clear.bind(1, dialog_id));
  QOV_CACHE_TRY(clear.run());
  QOV_CACHE_LET(
      insert,
      db.conn().prepare("INSERT INTO readers(dialog_id, user_id, name, message_id) VALUES (?1, ?2, ?3, ?4)"));
  for (const ReaderEntry& e : unique) {
    QOV_CACHE_TRY(insert.bind(1, dialog_id));
    QOV_CACHE_TRY(insert.bind(2, e.user_id));
    QOV_CACHE_TRY(insert.bind(3, std::string_view(e.name)));
    QOV_CACHE_TRY(insert.bind(4, e.message_id));
    QOV_CACHE_TRY(insert.run());
    insert.reset();
  }
  QOV_CACHE_TRY(tx.commit());
  return {};
}

}  // namespace qov
