#pragma once
// Private helpers of the cache queries: error conversion and a row reader that keeps the first
// failure, so a row mapping reads every column and checks once.
#include <optional>
#include <string>
#include <utility>

#include "cache/cache_error.hpp"
#include "cache/sqlite.hpp"

namespace qov::cache_detail {

inline CacheError to_cache_error(sql::SqlError e) {
  return CacheError::sqlite(std::move(e));
}
inline CacheError to_cache_error(CacheError e) {
  return e;
}

class RowReader {
 public:
  explicit RowReader(const sql::Statement& st) : st_(st) {}

  std::int64_t int64(int col) { return take(st_.int64(col), std::int64_t{0}); }
  std::string text(int col) { return take(st_.text(col), std::string{}); }
  bool boolean(int col) { return take(st_.boolean(col), false); }
  std::optional<std::int64_t> optional_int64(int col) {
    return take(st_.optional_int64(col), std::optional<std::int64_t>{});
  }
  std::optional<std::string> optional_text(int col) {
    return take(st_.optional_text(col), std::optional<std::string>{});
  }

  const std::optional<sql::SqlError>& error() const { return error_; }

 private:
  template <typename T>
  T take(sql::Result<T> r, T fallback) {
    if (r) return std::move(*r);
    if (!error_) error_ = std::move(r.error());
    return fallback;
  }

  const sql::Statement& st_;
  std::optional<sql::SqlError> error_;
};

}  // namespace qov::cache_detail

// Returns the failure of `expr` (a sql::Result or CacheResult) as a CacheError.
#define QOV_CACHE_TRY(expr)                                                                            \
  do {                                                                                                 \
    auto qov_try_result_ = (expr);                                                                     \
    if (!qov_try_result_)                                                                              \
      return std::unexpected(::qov::cache_detail::to_cache_error(std::move(qov_try_result_.error()))); \
  } while (0)

// Declares `var` with the value of `expr`, or returns its failure as a CacheError.
#define QOV_CACHE_LET(var, expr)                                                                   \
  auto var##_result_ = (expr);                                                                     \
  if (!var##_result_)                                                                              \
    return std::unexpected(::qov::cache_detail::to_cache_error(std::move(var##_result_.error()))); \
  auto var = std::move(*var##_result_)
