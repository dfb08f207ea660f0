/*
 * Maps each kind of failure to one display string, with fixed texts for a missing login and a lost
 * connection.
 */
#include "worker/error_text.hpp"

#include <fmt/format.h>

namespace qov {

std::string api_error_text(const ApiError& error) {
  switch (error.kind) {
    case ApiError::Kind::LoginRequired:
      return std::string(kLoginRequiredStatus);
    case ApiError::Kind::Network:
      return std::string(kNetworkStatus);
    default:
      return format_api_error(error);
  }
}

std::string worker_error_text(const WorkerError& error) {
  if (const ApiError* api = error.as_api()) return api_error_text(*api);
  if (const CacheError* cache = error.as_cache())
    return fmt::format("Ошибка кэша: {}", format_cache_error(*cache));
  // The portal and cache cases have returned above, so what is left is the ready text.
  return *error.as_other();
}

std::string worker_error_log_text(const WorkerError& error) {
  return format_worker_error(error);
}

}  // namespace qov
