/*
 * Hands out ids through a compare-and-swap loop that refuses the largest value, so the counter
 * never wraps round to ids already given.
 */
#include "notify/notification_ids.hpp"

#include <limits>

namespace qov {

std::optional<std::uint32_t> NotificationIdCounter::take() {
  std::uint32_t current = next_.load();
  do {
    if (current == std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  } while (!next_.compare_exchange_weak(current, current + 1));
  return current;
}

NotificationIdCounter& notification_ids() {
  static NotificationIdCounter counter;
  return counter;
}

}  // namespace qov
