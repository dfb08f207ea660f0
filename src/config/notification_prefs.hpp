#pragma once
// Per-account notification preferences: settings/<portal key>/<user id>.json in the data directory,
// written through a temporary file and a rename, and applied together with the tray notifier.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/data_dir.hpp"

namespace qov {

struct NotificationPrefs {
  bool enabled = false;
  bool show_text = false;
  bool sound = false;
  friend bool operator==(const NotificationPrefs&, const NotificationPrefs&) = default;
};

// The tray notifier's on/off switch; an error is the notifier's own text.
class NotifierSwitch {
 public:
  virtual ~NotifierSwitch() = default;
  virtual std::expected<void, std::string> set_notifications_enabled(bool on) = 0;
};

// What applying reads and writes of the worker's notification state.
struct NotificationPrefsState {
  NotificationPrefs prefs;   // in effect
  bool notifier_on = false;  // whether the notifier is switched on
};

struct NotificationPrefsOutcome {
  NotificationPrefs shown;  // what the GUI is to show: the preferences in effect afterwards
  std::optional<std::string> error;
  friend bool operator==(const NotificationPrefsOutcome&, const NotificationPrefsOutcome&) = default;
};

std::filesystem::path notification_settings_path(const DataDir& data_dir, std::string_view portal,
                                                 std::int64_t user_id);

// Defaults (all off) for a missing, unreadable or invalid file.
NotificationPrefs load_notification_prefs(const std::filesystem::path& path);

// The compact JSON form {"enabled":..,"show_text":..,"sound":..}.
std::string notification_prefs_json(const NotificationPrefs& prefs);
std::optional<NotificationPrefs> parse_notification_prefs(std::string_view text);

// Writes "<path>.tmp" and renames it onto the path; the error is the system's text of the failed step.
std::expected<void, std::string> save_notification_prefs(const std::filesystem::path& path,
                                                         const NotificationPrefs& prefs);

// Switches the notifier when `enabled` changes, stores and saves the new preferences; a failed save
// rolls back to the previous ones with "не удалось сохранить настройки: {}".
NotificationPrefsOutcome apply_notification_prefs(NotificationPrefsState& state, NotifierSwitch& notifier,
                                                  const std::filesystem::path& path,
                                                  const NotificationPrefs& next);

}  // namespace qov
