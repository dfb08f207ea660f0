/*
 * Wraps SQLite connections, prepared statements and transactions so that failures come back as
 * values and handles are freed by destructors. A cached prepare takes an idle handle out of the
 * connection's list, or compiles a new one, and the Statement puts it back when it is released.
 * Statements and the connection share that heap-held list through a raw pointer, so statements
 * have to go first. Callers bind, step, then read columns of the current row. Transactions are
 * plain SQL run on the connection, whose autocommit state decides between a real transaction and a
 * savepoint.
 */
#include "cache/sqlite.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "config/file_io.hpp"

namespace qov::sql {

namespace detail {
// The connection handle together with its cache of prepared statements.
struct StatementCache {
  struct Entry {
    std::string sql;
    sqlite3_stmt* stmt;
  };
  sqlite3* db = nullptr;
  // Holds idle handles only: a lent statement is absent until it is given back, so it does not
  // count towards the capacity.
  std::vector<Entry> entries;  // least recently returned first

  // Statements are finalised before the close because sqlite3_close_v2 keeps a connection alive
  // internally while any of its statements remain.
  ~StatementCache() {
    for (auto& e : entries) sqlite3_finalize(e.stmt);
    entries.clear();
    if (db) sqlite3_close_v2(db);
  }

  // Removes the entry it returns, so two live borrowers of one text cannot share a cursor or
  // bindings; the second gets null and prepares its own copy.
  sqlite3_stmt* take(std::string_view sql) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.sql == sql; });
    if (it == entries.end()) return nullptr;
    sqlite3_stmt* stmt = it->stmt;
    entries.erase(it);
    return stmt;
  }

  // Takes ownership of the handle: it is either stored or finalised here. The reset ends a
  // half-read query, which could otherwise keep its read transaction open while the handle sits
  // idle, and clearing the bindings keeps old values from the next borrower.
  void give_back(std::string sql, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // A nested borrower of the same text prepared its own copy; keep only one.
    auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.sql == sql; });
    if (same != entries.end()) {
      sqlite3_finalize(stmt);
      return;
    }
    // With 16 idle entries, a 17th text first drops the front one, which has gone longest since
    // its return.
    if (entries.size() >= Connection::kStatementCacheCapacity) {
      sqlite3_finalize(entries.front().stmt);
      entries.erase(entries.begin());
    }
    entries.push_back({std::move(sql), stmt});
  }
};
}  // namespace detail

namespace {

// The low byte is the primary result code: the extended code 517 (SQLITE_BUSY_SNAPSHOT) becomes 5
// (SQLITE_BUSY). The message belongs to the connection's latest call, so this must run before any
// other call on it.
SqlError error_of(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return SqlError{rc & 0xff, msg ? msg : sqlite3_errstr(rc)};
}

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    default:
      return "NULL";
  }
}

}  // namespace

// ---- Statement ----

Statement::Statement(sqlite3_stmt* stmt, detail::StatementCache* cache_owner, std::string key)
    : stmt_(stmt), cache_owner_(cache_owner), cache_key_(std::move(key)) {}

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      cache_owner_(std::exchange(other.cache_owner_, nullptr)),
      cache_key_(std::move(other.cache_key_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    cache_owner_ = std::exchange(other.cache_owner_, nullptr);
    cache_key_ = std::move(other.cache_key_);
  }
  return *this;
}

Statement::~Statement() {
  release();
}

// A null handle marks an empty, moved-from or already released statement, which makes repeated
// calls harmless. The handle is cleared at the end because its owner is now the cache, or it no
// longer exists.
void Statement::release() {
  if (!stmt_) return;
  if (cache_owner_) {
    cache_owner_->give_back(std::move(cache_key_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  cache_owner_ = nullptr;
}

Result<void> Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(error_of(sqlite3_db_handle(stmt_), rc));
  return {};
}

Result<void> Statement::bind(int index, std::string_view text) {
  // The length is passed explicitly, so the view needs no terminating NUL.
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(error_of(sqlite3_db_handle(stmt_), rc));
  return {};
}

Result<void> Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Result<void> Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Result<void> Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return std::unexpected(error_of(sqlite3_db_handle(stmt_), rc));
  return {};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is captured before the reset, which is itself a call on the connection and may
  // replace the message.
  SqlError err = error_of(sqlite3_db_handle(stmt_), rc);
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(err));
}

// Rows that do turn up are stepped over and discarded until the statement is done or fails.
Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

// sqlite3_reset alone keeps the bound values, hence the second call. A parameter not bound again
// then reads as NULL.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

SqlError Statement::column_error(int column, std::string_view wanted) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return SqlError{0, fmt::format("column {} ({}) holds {}, expected {}", column, name ? name : "?",
                                 storage_class_name(sqlite3_column_type(stmt_, column)), wanted)};
}

Result<std::int64_t> Statement::int64(int column) const {
  // The storage class is checked first because SQLite would convert silently: the text '12' would
  // read as 12, and NULL as 0.
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER)
    return std::unexpected(column_error(column, "integer"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::string> Statement::text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::unexpected(column_error(column, "text"));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The byte count is asked for after the text call, so it matches the UTF-8 form just produced.
  // Using it as the length also keeps embedded NUL characters.
  int n = sqlite3_column_bytes(stmt_, column);
  return std::string(p ? p : "", static_cast<std::size_t>(n));
}

Result<bool> Statement::boolean(int column) const {
  auto v = int64(column);
  if (!v) return std::unexpected(std::move(v.error()));
  return *v != 0;
}

Result<std::optional<std::int64_t>> Statement::optional_int64(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::int64_t>{};
  auto v = int64(column);
  if (!v) return std::unexpected(std::move(v.error()));
  return std::optional<std::int64_t>{*v};
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string>{};
  auto v = text(column);
  if (!v) return std::unexpected(std::move(v.error()));
  return std::optional<std::string>{std::move(*v)};
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// The counter belongs to the connection, not to this statement, so read it before another INSERT,
// UPDATE or DELETE runs there.
int Statement::changes() const {
  return sqlite3_changes(sqlite3_db_handle(stmt_));
}

// ---- Connection ----

void Connection::InnerDeleter::operator()(detail::StatementCache* inner) const {
  delete inner;
}

Connection::Connection(sqlite3* db) : inner_(new detail::StatementCache) {
  inner_->db = db;
}

Result<Connection> Connection::open(const std::filesystem::path& path, OpenMode mode) {
  // NOMUTEX leaves out SQLite's per-connection lock, so callers must keep to one thread at a time.
  // Read-only mode does not create a missing file.
  int flags = mode == OpenMode::ReadOnly
                  ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)
                  : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  sqlite3* db = nullptr;
  // SQLite takes UTF-8 names; the narrow form of a Windows path is the ANSI code page, and it throws
  // for characters that page cannot hold.
  const std::string name = path_to_utf8(path);
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. It carries the message, so it is read first and
    // closed afterwards.
    SqlError err = error_of(db, rc);
    if (db) sqlite3_close_v2(db);
    return std::unexpected(std::move(err));
  }
  sqlite3_extended_result_codes(db, 0);
  return Connection(db);
}

sqlite3* Connection::raw() const {
  return inner_ ? inner_->db : nullptr;
}

std::size_t Connection::cached_statement_count() const {
  return inner_ ? inner_->entries.size() : 0;
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(raw(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return std::unexpected(error_of(raw(), rc));
  }
  // Blank text or a lone comment compiles successfully but yields no handle, which is reported
  // here with code 0.
  if (!stmt) return std::unexpected(SqlError{0, "empty statement"});
  return Statement(stmt, nullptr, {});
}

// Needs an open connection. Both paths hand out a statement tied to the cache, so a newly compiled
// one joins the list on its first release.
Result<Statement> Connection::prepare_cached(std::string_view sql) {
  if (sqlite3_stmt* stmt = inner_->take(sql)) return Statement(stmt, inner_.get(), std::string(sql));
  auto fresh = prepare(sql);
  if (!fresh) return fresh;
  // Emptying the temporary's handle stops its destructor from finalising the statement that is
  // passed on.
  sqlite3_stmt* stmt = std::exchange(fresh->stmt_, nullptr);
  sqlite3_reset(stmt);
  return Statement(stmt, inner_.get(), std::string(sql));
}

Result<void> Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs NUL-terminated text, which a view does not guarantee. It stops at the first
  // failing statement; without a surrounding transaction, earlier ones keep their effect.
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(raw(), text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    SqlError err{rc & 0xff, msg ? msg : sqlite3_errstr(rc)};
    sqlite3_free(msg);
    return std::unexpected(std::move(err));
  }
  return {};
}

Result<void> Connection::set_busy_timeout(int ms) {
  int rc = sqlite3_busy_timeout(raw(), ms);
  if (rc != SQLITE_OK) return std::unexpected(error_of(raw(), rc));
  return {};
}

bool Connection::in_transaction() const {
  return raw() && sqlite3_get_autocommit(raw()) == 0;
}

// ---- Transaction ----

namespace {
// One name serves any nesting depth, because SQLite resolves a savepoint name to the most recent
// match.
constexpr const char* kSavepoint = "qov_inner";
}  // namespace

Result<Transaction> Transaction::begin(Connection& conn, TransactionMode mode) {
  // The outer transaction already holds the lock its mode asked for.
  const bool nested = conn.in_transaction();
  auto r =
      nested ? conn.execute_batch(std::string("SAVEPOINT ") + kSavepoint)
             : conn.execute_batch(mode == TransactionMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  if (!r) return std::unexpected(std::move(r.error()));
  return Transaction(conn, nested);
}

Result<void> Transaction::commit() {
  if (!conn_) return std::unexpected(SqlError{0, "transaction already finished"});
  if (nested_ && !conn_->in_transaction()) {
    // A failed statement ended the outer transaction: what this one wrote is gone with it.
    conn_ = nullptr;
    return std::unexpected(SqlError{0, "transaction already finished"});
  }
  auto r = conn_->execute_batch(nested_ ? std::string("RELEASE ") + kSavepoint : std::string("COMMIT"));
  // A COMMIT refused as busy leaves the transaction open, so it is rolled back here rather than
  // left to block later work.
  if (!r) {
    rollback();
    return r;
  }
  conn_ = nullptr;
  return {};
}

// Does nothing after a commit, an earlier rollback or a move, so the destructor can call it
// unconditionally.
void Transaction::rollback() {
  if (!conn_) return;
  // A failed statement may already have ended the transaction; an error of the rollback is ignored.
  if (conn_->in_transaction()) {
    // ROLLBACK TO undoes the writes but leaves the savepoint on the stack; RELEASE then removes
    // it, and the outer transaction continues.
    if (nested_)
      (void)conn_->execute_batch(std::string("ROLLBACK TO ") + kSavepoint + "; RELEASE " + kSavepoint);
    else
      (void)conn_->execute_batch("ROLLBACK");
  }
  conn_ = nullptr;
}

}  // namespace qov::sql
