#pragma once
// The failure of a cache operation, with its fixed Russian display texts.
#include <cstdint>
#include <expected>
#include <string>

#include "cache/sqlite.hpp"

namespace qov {

inline constexpr std::int64_t kCacheSchemaVersion = 3;

struct CacheError {
  enum class Kind { Sqlite, CreateDir, Io, TooNew, NotOurs };

  Kind kind = Kind::Sqlite;
  int sqlite_code = 0;       // Sqlite: the SQLite primary result code, 0 for the SQL layer's own errors
  std::string cause;         // Sqlite: the error text; CreateDir, Io: the operating-system error
  std::string path;          // CreateDir: the folder that could not be created; NotOurs: the refused entry
  std::int64_t version = 0;  // TooNew: the user_version found

  static CacheError sqlite(sql::SqlError err) {
    return CacheError{Kind::Sqlite, err.code, std::move(err.message), {}, 0};
  }
  static CacheError create_dir(std::string folder, std::string os_error) {
    return CacheError{Kind::CreateDir, 0, std::move(os_error), std::move(folder), 0};
  }
  static CacheError io(std::string os_error) { return CacheError{Kind::Io, 0, std::move(os_error), {}, 0}; }
  static CacheError too_new(std::int64_t found) { return CacheError{Kind::TooNew, 0, {}, {}, found}; }
  static CacheError not_ours(std::string entry, std::string why) {
    return CacheError{Kind::NotOurs, 0, std::move(why), std::move(entry), 0};
  }
};

std::string format_cache_error(const CacheError& err);

// The disk (or the database's size limit) is full: SQLite's SQLITE_FULL, or a file write that failed with
// ENOSPC. Reads still work; writes fail until space returns.
bool is_disk_full(const CacheError& err);

template <typename T>
using CacheResult = std::expected<T, CacheError>;

}  // namespace qov
