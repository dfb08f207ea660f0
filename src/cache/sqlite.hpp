#pragma once
// A small RAII layer over the SQLite C API: connection, prepared statement (owned or borrowed from
// the connection's statement cache) and transaction. Nothing throws; every failure is a `SqlError`.
// A connection and its statements belong to one thread at a time; a statement must not outlive
// its connection.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qov::sql {

struct SqlError {
  int code = 0;  // SQLite primary result code; 0 for errors of this layer (wrong type, missing row)
  std::string message;
};

template <typename T>
using Result = std::expected<T, SqlError>;

class Connection;
namespace detail {
struct StatementCache;
}

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binding: 1-based parameter numbers. Texts are copied by SQLite.
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Result<void> bind(int index, const std::optional<std::int64_t>& value);
  Result<void> bind(int index, const std::optional<std::string>& text);
  Result<void> bind_null(int index);

  // One step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, for statements that return no rows.
  Result<void> run();
  // Clears the previous execution and its bindings for the next one.
  void reset();

  // Strict reads: a NULL or a value of another storage class is an error.
  Result<std::int64_t> int64(int column) const;
  Result<std::string> text(int column) const;
  Result<bool> boolean(int column) const;  // an integer; non-zero is true
  // NULL reads as nullopt; any other storage class than the one asked for is an error.
  Result<std::optional<std::int64_t>> optional_int64(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  bool is_null(int column) const;

  int changes() const;

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, detail::StatementCache* cache_owner, std::string key);
  SqlError column_error(int column, std::string_view wanted) const;
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  detail::StatementCache* cache_owner_ = nullptr;  // set when the statement goes back to the cache
  std::string cache_key_;
};

enum class OpenMode { ReadWriteCreate, ReadOnly };

class Connection {
 public:
  static constexpr std::size_t kStatementCacheCapacity = 16;

  static Result<Connection> open(const std::filesystem::path& path, OpenMode mode);

  Connection() = default;
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() = default;

  // Prepared for this call only; finalised when the statement is dropped.
  Result<Statement> prepare(std::string_view sql);
  // Taken from (and given back to) the statement cache, keyed by the SQL text.
  Result<Statement> prepare_cached(std::string_view sql);
  // Runs one or more statements that take no parameters.
  Result<void> execute_batch(std::string_view sql);
  Result<void> set_busy_timeout(int ms);

  bool in_transaction() const;
  std::size_t cached_statement_count() const;
  sqlite3* raw() const;

 private:
  // Kept on the heap so that borrowed statements stay valid when the connection is moved.
  struct InnerDeleter {
    void operator()(detail::StatementCache* inner) const;
  };
  explicit Connection(sqlite3* db);

  std::unique_ptr<detail::StatementCache, InnerDeleter> inner_;
};

enum class TransactionMode { Deferred, Immediate };

// Rolls back on destruction unless committed, so an error or an early return leaves nothing behind.
// Begun inside another transaction it is a savepoint of it: its rollback undoes only its own writes,
// and its commit keeps them for the outer commit.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn, TransactionMode mode = TransactionMode::Deferred);

  Transaction(Transaction&& other) noexcept : conn_(other.conn_), nested_(other.nested_) {
    other.conn_ = nullptr;
  }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction() { rollback(); }

  // On failure the transaction is rolled back before the error is returned.
  Result<void> commit();
  void rollback();

 private:
  Transaction(Connection& conn, bool nested) : conn_(&conn), nested_(nested) {}
  Connection* conn_;
  bool nested_;
};

}  // namespace qov::sql
