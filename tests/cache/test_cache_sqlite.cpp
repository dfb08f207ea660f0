// The RAII layer: statement cache, strict column reads, transactions that never stay open.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "cache/sqlite.hpp"
#include "cache_fixture.hpp"

namespace qov::sql {
namespace {

using testing_cache::TempDir;

// Drives the SQLite wrapper against a real database file, with a table whose columns cover text,
// integer, real and blob. Each test starts from a new folder and connection, runs statements or
// transactions through the connection and checks both the returned value or error and the state
// left behind. Statements and transactions clean up when they go out of scope, so the inner blocks
// in the tests decide when a statement is handed back or a transaction undone.
class SqlLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(dir_.path() / "t.db", OpenMode::ReadWriteCreate);
    ASSERT_TRUE(c.has_value()) << c.error().message;
    conn_ = std::move(*c);
    ASSERT_TRUE(
        conn_.execute_batch("CREATE TABLE t(k TEXT PRIMARY KEY, n INTEGER, r REAL, b BLOB)").has_value());
  }
  // Gives -1 when the count cannot be read, which no table can have. It returns a value, so it
  // uses EXPECT: gtest's ASSERT macros only work in functions returning void.
  std::int64_t count() {
    auto st = conn_.prepare("SELECT count(*) FROM t");
    EXPECT_TRUE(st.has_value() && st->step().value_or(false));
    return st->int64(0).value_or(-1);
  }
  // Declared before the connection, so it is destroyed after it: the database is closed before its
  // folder is removed.
  TempDir dir_;
  Connection conn_;
};

TEST_F(SqlLayer, StatementCacheReusesAndHoldsAtMostSixteen) {
  sqlite3_stmt* first = nullptr;
  {
    auto st = conn_.prepare_cached("SELECT 1");
    ASSERT_TRUE(st.has_value());
    ASSERT_TRUE(st->step().value());
    // With nullptr SQLite returns the first statement of the connection. Only one exists here, so
    // this is the cached one, kept to recognise it by address.
    first = sqlite3_next_stmt(conn_.raw(), nullptr);
  }
  EXPECT_EQ(conn_.cached_statement_count(), 1u);
  {
    // Handed back reset: a second use starts from the first row again.
    auto st = conn_.prepare_cached("SELECT 1");
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(sqlite3_next_stmt(conn_.raw(), nullptr), first);
    ASSERT_TRUE(st->step().value());
    EXPECT_EQ(st->int64(0).value(), 1);
    // A nested borrower of the same text gets a statement of its own.
    auto nested = conn_.prepare_cached("SELECT 1");
    ASSERT_TRUE(nested.has_value());
    ASSERT_TRUE(nested->step().value());
  }
  // Two statements with the same text were handed back, but only one is kept.
  EXPECT_EQ(conn_.cached_statement_count(), 1u);
  // SELECT 2 to SELECT 41 are 40 further texts, well past the capacity, so older entries have to
  // be dropped.
  for (int i = 0; i < 40; ++i)
    ASSERT_TRUE(conn_.prepare_cached("SELECT " + std::to_string(i + 2)).has_value());
  EXPECT_EQ(conn_.cached_statement_count(), Connection::kStatementCacheCapacity);
}

TEST_F(SqlLayer, CachedStatementSurvivesAMoveOfItsConnection) {
  auto st = conn_.prepare_cached("SELECT 5");
  ASSERT_TRUE(st.has_value());
  Connection moved = std::move(conn_);
  // Dropping the borrowed statement hands it back after the move. It must reach the cache now
  // owned by `moved`, not the object it was borrowed from.
  st = Statement();
  EXPECT_EQ(moved.cached_statement_count(), 1u);
}

TEST_F(SqlLayer, ReadsAreStrictAboutStorageClass) {
  ASSERT_TRUE(conn_.execute_batch("INSERT INTO t VALUES ('a', NULL, 1.5, x'00')").has_value());
  auto st = conn_.prepare("SELECT k, n, r, b FROM t");
  ASSERT_TRUE(st.has_value() && st->step().value());
  EXPECT_EQ(st->text(0).value(), "a");
  // SQLite itself would convert the text 'a' to 0; the strict read returns an error instead.
  EXPECT_FALSE(st->int64(0).has_value());
  EXPECT_FALSE(st->int64(1).has_value());
  EXPECT_EQ(st->optional_int64(1).value(), std::nullopt);
  // 1.5 is not cut down to 1.
  EXPECT_FALSE(st->int64(2).has_value());
  EXPECT_FALSE(st->text(3).has_value());
  // The optional reads excuse NULL only; a blob is still the wrong type.
  EXPECT_FALSE(st->optional_text(3).has_value());
  EXPECT_EQ(st->int64(1).error().message, "column 1 (n) holds NULL, expected integer");
}

TEST_F(SqlLayer, TransactionRollsBackOnEarlyReturn) {
  auto write_then_bail = [&]() -> Result<void> {
    auto tx = Transaction::begin(conn_);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = conn_.execute_batch("INSERT INTO t(k) VALUES ('x')"); !r) return r;
    // Leaves after a successful insert without a commit, so only the destructor of `tx` can undo
    // the row.
    return std::unexpected(SqlError{0, "stop"});
  };
  EXPECT_FALSE(write_then_bail().has_value());
  EXPECT_FALSE(conn_.in_transaction());
  EXPECT_EQ(count(), 0);
  {
    auto tx = Transaction::begin(conn_, TransactionMode::Immediate);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(conn_.execute_batch("INSERT INTO t(k) VALUES ('y')").has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }
  EXPECT_EQ(count(), 1);
}

// Several writes kept together (such as data saved after a full disk) go into one outer transaction:
// each write's own transaction inside it undoes only itself, and only the outer commit keeps anything.
TEST_F(SqlLayer, TransactionInsideATransactionIsPartOfIt) {
  {
    auto outer = Transaction::begin(conn_, TransactionMode::Immediate);
    ASSERT_TRUE(outer.has_value()) << outer.error().message;
    {
      // SQLite refuses a BEGIN inside a transaction, so the inner one has to nest by other means.
      auto inner = Transaction::begin(conn_, TransactionMode::Immediate);
      ASSERT_TRUE(inner.has_value()) << inner.error().message;
      ASSERT_TRUE(conn_.execute_batch("INSERT INTO t(k) VALUES ('kept')").has_value());
      ASSERT_TRUE(inner->commit().has_value());
    }
    {
      auto inner = Transaction::begin(conn_);
      ASSERT_TRUE(inner.has_value()) << inner.error().message;
      ASSERT_TRUE(conn_.execute_batch("INSERT INTO t(k) VALUES ('undone')").has_value());
    }
    EXPECT_TRUE(conn_.in_transaction()) << "the inner rollback leaves the outer transaction open";
    // Sees 'kept' but not 'undone', as the same connection reads its own uncommitted rows.
    EXPECT_EQ(count(), 1);
  }
  EXPECT_EQ(count(), 0) << "nothing without the outer commit";
  {
    auto outer = Transaction::begin(conn_);
    ASSERT_TRUE(outer.has_value());
    auto inner = Transaction::begin(conn_);
    ASSERT_TRUE(inner.has_value());
    ASSERT_TRUE(conn_.execute_batch("INSERT INTO t(k) VALUES ('both')").has_value());
    ASSERT_TRUE(inner->commit().has_value());
    ASSERT_TRUE(outer->commit().has_value());
  }
  EXPECT_FALSE(conn_.in_transaction());
  EXPECT_EQ(count(), 1);
}

TEST_F(SqlLayer, FailedCommitLeavesNoOpenTransaction) {
  ASSERT_TRUE(conn_
                  .execute_batch("CREATE TABLE p(id INTEGER PRIMARY KEY);"
                                 "CREATE TABLE c(p INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED);"
                                 "PRAGMA foreign_keys = ON;")
                  .has_value());
  auto tx = Transaction::begin(conn_);
  ASSERT_TRUE(tx.has_value());
  // No row 99 exists in p, yet the insert passes; the commit is what fails.
  ASSERT_TRUE(conn_.execute_batch("INSERT INTO c VALUES (99)").has_value());
  auto commit = tx->commit();
  ASSERT_FALSE(commit.has_value());
  EXPECT_EQ(commit.error().code, SQLITE_CONSTRAINT);
  // SQLite keeps a transaction open when a deferred key fails its commit, so the wrapper has to
  // roll it back.
  EXPECT_FALSE(conn_.in_transaction());
}

TEST_F(SqlLayer, BindingErrorsAreValues) {
  auto st = conn_.prepare("SELECT ?1");
  ASSERT_TRUE(st.has_value());
  // The statement has only parameter 1, so index 2 is out of range.
  auto r = st->bind(2, std::int64_t{1});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, SQLITE_RANGE);
  auto bad = conn_.prepare("SELEC nonsense");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code, SQLITE_ERROR);
}

}  // namespace
}  // namespace qov::sql
