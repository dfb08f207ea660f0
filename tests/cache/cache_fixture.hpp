/*
 * Gives cache tests a folder of their own, a cache opened inside it, and ways to read or shape the
 * file past the cache's own functions. CacheTest opens the database in SetUp, so its db, exec and
 * rows work only after that and share that one connection. The raw helpers that take a path open
 * and close a connection themselves. The make functions fill records with fixed values, so tests
 * can compare whole records.
 */
#pragma once
// A unique temporary folder per test, and raw SQL helpers for shaping cache files by hand.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/records.hpp"
#include "cache/cache_db.hpp"

namespace qov::testing_cache {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qov-cache-XXXXXX").string();
    // mkdtemp writes the unique letters over the six X in place, hence the writable buffer. On
    // failure it returns null and path_ stays empty, which the destructor tests.
    char* made = mkdtemp(tmpl.data());
    if (made) path_ = made;
  }
  ~TempDir() {
    // With an error_code a failed removal does not throw out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs SQL on a plain connection of its own (no pragmas, no migration).
inline void raw_exec(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // Copied before sqlite3_free releases the text. The assertion waits until the connection is
  // closed, because it returns at once when it fails.
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// The rows of a query, each column as text ("NULL" for NULL), joined by '|'.
inline std::vector<std::string> raw_rows(sqlite3* db, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    // Marks the test as failed but does not stop it; the caller goes on with an empty list.
    ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
    return out;
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      // A row of 5 and NULL becomes "5|NULL".
      if (i) row += '|';
      const unsigned char* t = sqlite3_column_text(st, i);
      row += t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    out.push_back(row);
  }
  sqlite3_finalize(st);
  return out;
}

inline std::vector<std::string> raw_rows(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  // Opened read-only, so a missing file is an error instead of being created empty.
  if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file;
    // SQLite usually hands out a handle even when opening fails, and it has to be closed too.
    sqlite3_close(db);
    return {};
  }
  auto rows = raw_rows(db, sql);
  sqlite3_close(db);
  return rows;
}

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A test fixture with one freshly opened cache.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.path() / "cache.db";
    auto db = open_cache(file_);
    ASSERT_TRUE(db.has_value()) << format_cache_error(db.error());
    db_.emplace(std::move(*db));
  }
  CacheDb& db() { return *db_; }
  // A failed assertion here returns from this helper only; the test that called it runs on.
  void exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db().conn().raw(), sql.c_str(), nullptr, nullptr, &err);
    std::string msg = err ? err : "";
    sqlite3_free(err);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
  }
  std::vector<std::string> rows(const std::string& sql) { return raw_rows(db().conn().raw(), sql); }

  TempDir dir_;
  std::filesystem::path file_;
  // Optional because the cache can be opened only in SetUp. It is declared after dir_ and so
  // destroyed before it, which means the cache object is gone when the folder is removed.
  std::optional<CacheDb> db_;
};

inline Chat make_chat(std::string dialog_id, std::int64_t activity = 0, bool pinned = false) {
  Chat c;
  c.dialog_id = std::move(dialog_id);
  // The same for every chat made here, so tests tell chats apart by dialog_id.
  c.chat_id = 7;
  c.kind = "chat";
  c.title = "Чат " + c.dialog_id;
  c.date_last_activity = activity;
  c.pinned = pinned;
  return c;
}

inline ChatMessage make_message(std::string dialog_id, std::int64_t id, std::string text = "текст") {
  ChatMessage m;
  m.chat_id = 9;
  m.id = id;
  m.dialog_id = std::move(dialog_id);
  // id % 7 lies between -6 and 6, so the authors stay within 94 to 106 even for negative ids.
  m.author_id = 100 + id % 7;
  m.author_name = "Автор";
  m.date = 1'700'000'000'000 + id % 1'000'000'000;  // cannot overflow, even for the extreme ids
  m.text = std::move(text);
  return m;
}

}  // namespace qov::testing_cache
