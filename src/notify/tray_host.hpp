#pragma once
// The platform side of thread qov-notify: the icon in the tray and its balloons. Every call runs on
// that thread; each answer is one of the notifier's texts.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "notify/click_router.hpp"

namespace qov {

struct BalloonRequest {
  std::string dialog_id;
  std::string title;
  std::string body;
  bool sound = false;
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // Puts the icon into the tray.
  virtual std::expected<void, std::string> register_icon() = 0;
  // Shows a balloon in place of the previous one and arms its click.
  virtual std::expected<void, std::string> show(const BalloonRequest& balloon) = 0;
  // Handles what the system has delivered to the thread; never blocks.
  virtual void pump() = 0;
  // Removes the icon and everything the tray made; runs once, also after a failed registration.
  virtual void tear_down() = 0;
};

// The tray of this platform.
std::unique_ptr<TrayHost> make_platform_tray_host(ClickRouter& router);

inline constexpr const char* kIconNotRegistered = "значок уведомлений не зарегистрирован";
inline constexpr const char* kIdsExhausted = "Исчерпаны идентификаторы уведомлений";

}  // namespace qov
