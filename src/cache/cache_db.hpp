#pragma once
// One account's cache file: where it lives, how it is opened and migrated, and its removal.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "cache/cache_error.hpp"
#include "cache/sqlite.hpp"

namespace qov {

// An open connection to one cache file; owned by one thread at a time, closed when dropped.
class CacheDb {
 public:
  CacheDb(std::filesystem::path path, sql::Connection conn)
      : path_(std::move(path)), conn_(std::move(conn)) {}

  const std::filesystem::path& path() const { return path_; }
  sql::Connection& conn() { return conn_; }

 private:
  std::filesystem::path path_;
  sql::Connection conn_;
};

// data_dir/accounts/{portal key}/{user id}/cache.db
std::filesystem::path cache_path(const std::filesystem::path& data_dir, std::string_view portal,
                                 std::int64_t user_id);

// Creates the missing folders and the file, sets the pragmas and brings the schema to its current version.
CacheResult<CacheDb> open_cache(const std::filesystem::path& path);

// A cache in memory only, for a session whose cache file cannot be used: the session works as
// usual and keeps nothing once it ends.
CacheResult<CacheDb> open_memory_cache();

// An existing file only; creates, writes and migrates nothing.
CacheResult<CacheDb> open_cache_readonly(const std::filesystem::path& path);

CacheResult<void> migrate_cache(sql::Connection& conn);

// Removes the user-id folder of the account; a missing folder is success.
CacheResult<void> delete_account_cache(const std::filesystem::path& data_dir, std::string_view portal,
                                       std::int64_t user_id);

}  // namespace qov
