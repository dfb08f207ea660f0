/*
 * Picks the formatter by the alternative the error holds; plain text is returned unchanged.
 */
#include "api/worker_error.hpp"

namespace qov {

std::string format_worker_error(const WorkerError& e) {
  if (const auto* a = e.as_api()) return format_api_error(*a);
  if (const auto* c = e.as_cache()) return format_cache_error(*c);
  return *e.as_other();
}

}  // namespace qov
