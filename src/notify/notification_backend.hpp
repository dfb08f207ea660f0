#pragma once
// What the notification state needs of a notifier: switching it on and off and showing one balloon.
#include <expected>
#include <string>

#include "config/notification_prefs.hpp"
#include "notify/notification_item.hpp"

namespace qov {

class NotificationBackend : public NotifierSwitch {
 public:
  // An implementation runs shutdown() from its destructor.
  ~NotificationBackend() override = default;

  virtual std::expected<void, std::string> set_enabled(bool on) = 0;
  virtual std::expected<void, std::string> show(const NotificationItem& item) = 0;
  virtual void shutdown() = 0;

  std::expected<void, std::string> set_notifications_enabled(bool on) final { return set_enabled(on); }
};

}  // namespace qov
