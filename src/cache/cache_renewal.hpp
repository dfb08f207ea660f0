#pragma once
// Opening an account cache that may be damaged. The cache only copies the portal, so a file that
// cannot serve as one is moved aside (kept for inspection, never deleted) and a fresh cache takes
// its place; the next synchronisation fills it again.
#include <chrono>
#include <filesystem>
#include <optional>

#include "cache/cache_db.hpp"

namespace qov {

struct CacheOpening {
  CacheResult<CacheDb> db;
  std::optional<std::filesystem::path> moved_aside;  // where the damaged file went
};

enum class PageCheck { Skip, Quick };

// open_cache, except that a folder in the file's place, a file that is not a database, one whose
// pages or schema are damaged (SQZura's "corrupt" and "not a database" answers) and, with
// PageCheck::Quick, one that fails SQZura's quick check, is renamed to "cache.db.broken-<UTC time>"
// (its journal files with it) and a fresh file is opened. Other failures (a folder that cannot be
// written, a link, a newer schema) are returned as they are and leave the file in place.
CacheOpening open_or_renew_cache(
    const std::filesystem::path& path, PageCheck check,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace qov
