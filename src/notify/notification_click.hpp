#pragma once
// A click on the latest tray balloon, as the notification thread hands it to the GUI.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace qov {

// No data: only the notification thread holds the current balloon's token strongly, so a weak
// link to an older balloon's token cannot be upgraded any more.
struct BalloonToken {};

struct NotificationClick {
  std::string dialog_id;
  std::chrono::steady_clock::time_point deadline;  // shown + 60 s
  std::weak_ptr<BalloonToken> token;               // alive while that balloon is the latest
  std::shared_ptr<std::atomic<bool>> consumed;     // one per balloon, false when made
  std::uint64_t own_user_id = 0;
};

}  // namespace qov
