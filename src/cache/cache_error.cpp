/*
 * Turns a CacheError into the Russian text shown to the user and tells whether its cause is a full
 * disk. Both functions choose by the kind of the error, since the kind decides which other fields
 * are filled.
 */
#include "cache/cache_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace qov {

std::string format_cache_error(const CacheError& err) {
  switch (err.kind) {
    case CacheError::Kind::Sqlite:
      return fmt::format("SQZura: {}", err.cause);
    case CacheError::Kind::CreateDir:
      return fmt::format("Не удалось создать папку {}: {}", err.path, err.cause);
    case CacheError::Kind::Io:
      return fmt::format("файловая ошибка кэша: {}", err.cause);
    case CacheError::Kind::TooNew:
      return fmt::format(
          "кэш создан более новой версией (user_version={}, поддерживается {}); пересоздайте кэш",
          err.version, kCacheSchemaVersion);
    case CacheError::Kind::NotOurs:
      return fmt::format("кэш {} не используется: {}", err.path, err.cause);
  }
  // Reached only with a value outside the enumeration, as every kind returns above.
  return {};
}

bool is_disk_full(const CacheError& err) {
  constexpr int kSqliteFull = 13;  // SQLITE_FULL
  switch (err.kind) {
    case CacheError::Kind::Sqlite:
      // The text is searched as well, for errors that carry SQLite's message under another code.
      return err.sqlite_code == kSqliteFull ||
             err.cause.find("database or disk is full") != std::string::npos;
    case CacheError::Kind::CreateDir:
    case CacheError::Kind::Io:
      // These kinds keep no error number, only the system's message, so that is compared with the
      // text for ENOSPC. strerror may depend on the locale, hence the fixed Russian wording beside
      // it.
      return err.cause.find(std::strerror(ENOSPC)) != std::string::npos ||
             err.cause.find("нет места на диске") != std::string::npos;
    case CacheError::Kind::TooNew:
    case CacheError::Kind::NotOurs:
      return false;
  }
  return false;
}

}  // namespace qov
