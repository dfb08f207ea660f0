#pragma once
// The pending click of the latest balloon. Lives on thread qov-notify only: written when a balloon is
// shown and read by the tray's event handling on the same thread, so it needs no lock.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "notify/notification_click.hpp"
#include "notify/notifier.hpp"
#include "util/clock.hpp"

namespace qov {

inline constexpr std::chrono::seconds kClickLifetime{60};

// What the tray reports about one of its balloons.
enum class BalloonEvent {
  Clicked,   // the user clicked the balloon
  Hidden,    // dismissed or closed
  TimedOut,  // expired on its own
  Other,     // mouse over the icon and the like: the click stays pending
};

struct PendingClick {
  NotificationClick click;
  std::uint32_t id = 0;  // the balloon's id in the tray
};

class ClickRouter {
 public:
  ClickRouter(std::uint64_t own_user_id, ClickSink sink, const Clock& clock = system_clock());

  // A new token replaces the current one (so older clicks die), and the balloon's click is pending.
  void arm_click(std::string_view dialog_id, std::uint32_t id);
  void discard_click();
  // Routes one report; a click on the pending balloon goes to the sink once.
  void on_balloon_event(std::uint32_t id, BalloonEvent event);

  const std::optional<PendingClick>& pending() const { return slot_; }
  std::weak_ptr<BalloonToken> current_token() const { return token_; }

 private:
  std::uint64_t own_user_id_;
  ClickSink sink_;
  const Clock& clock_;
  std::shared_ptr<BalloonToken> token_;
  std::optional<PendingClick> slot_;
};

}  // namespace qov
