#pragma once
// Balloon ids: one process-wide counter from 2 (1 is the icon's own id), never reused or reset, also
// when the notification thread starts again.
#include <atomic>
#include <cstdint>
#include <optional>

namespace qov {

class NotificationIdCounter {
 public:
  explicit NotificationIdCounter(std::uint32_t first = 2) : next_(first) {}
  // None once the counter holds the largest value; it then stays there.
  std::optional<std::uint32_t> take();

 private:
  std::atomic<std::uint32_t> next_;
};

NotificationIdCounter& notification_ids();

}  // namespace qov
