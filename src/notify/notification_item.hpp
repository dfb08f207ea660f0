#pragma once
// One tray notification chosen by the worker.
#include <cstdint>
#include <string>

namespace qov {

struct NotificationItem {
  std::string dialog_id;
  std::string title;
  std::string body;
  std::int64_t message_id = 0;  // carried along, never shown
  bool sound = false;           // the preference at the time of choice
  friend bool operator==(const NotificationItem&, const NotificationItem&) = default;
};

}  // namespace qov
