/*
 * Wraps an API error, a cache error or plain text in one variant. The static makers fill it, and
 * the as_ accessors give a pointer to the held alternative or null, so a reader tests them in
 * turn.
 */
#pragma once
// The error of one step of the background worker.
#include <string>
#include <variant>

#include "api/api_error.hpp"
#include "cache/cache_error.hpp"

namespace qov {

struct WorkerError {
  std::variant<ApiError, CacheError, std::string> error;

  static WorkerError api(ApiError e) { return {std::move(e)}; }
  static WorkerError cache(CacheError e) { return {std::move(e)}; }
  static WorkerError other(std::string text) { return {std::move(text)}; }
  const ApiError* as_api() const { return std::get_if<ApiError>(&error); }
  const CacheError* as_cache() const { return std::get_if<CacheError>(&error); }
  const std::string* as_other() const { return std::get_if<std::string>(&error); }
};

std::string format_worker_error(const WorkerError& error);

}  // namespace qov
