#pragma once
// The worker's notification state: which new messages deserve a tray balloon, and showing them.
// Everything here runs on the worker thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/records.hpp"
#include "config/notification_prefs.hpp"
#include "notify/notification_backend.hpp"
#include "notify/notification_item.hpp"
#include "notify/notifier.hpp"

namespace qov {

struct NotificationState {
  std::unique_ptr<NotificationBackend> backend;             // a Notifier in the running program
  std::unordered_map<std::string, std::int64_t> last_seen;  // dialog id -> highest id already seen
  std::uint64_t own_user_id = 0;
  std::int64_t enabled_at_ms = 0;  // Unix ms when the state was built
  bool enabled = false;            // preference on and in effect
  bool show_text = false;
  bool sound = false;
  bool primed = false;  // set at the end of the first chat-list pass
  bool active = false;  // the backend is switched on

  NotificationState() = default;
  NotificationState(NotificationState&&) noexcept = default;
  NotificationState& operator=(NotificationState&&) noexcept;
  // Shuts the backend down (and with it thread qov-notify).
  ~NotificationState();
};

// What the worker knows about the window when it chooses.
struct NotificationContext {
  std::optional<std::string> open_dialog;
  bool window_active = false;
  bool lock_mode = false;
};

struct NewNotificationState {
  NotificationState state;
  std::optional<std::string> warning;  // "не удалось включить уведомления: {}"
};

NewNotificationState new_notification_state(std::uint64_t own_user_id, const NotificationPrefs& prefs,
                                            std::int64_t now_ms,
                                            std::unique_ptr<NotificationBackend> backend);

// The running program's form: the backend is a new Notifier for the user whose balloon clicks go to
// `on_click` (called on thread qov-notify; it must not block).
NewNotificationState new_notification_state(std::uint64_t own_user_id, const NotificationPrefs& prefs,
                                            std::int64_t now_ms, ClickSink on_click);

// Raises the dialog's last-seen id (a dialog not yet known starts at 0).
void note_last_seen_message(NotificationState& state, std::string_view dialog_id, std::int64_t message_id);

// Newly fetched messages of one dialog; items in ascending message id order.
std::vector<NotificationItem> collect_message_notifications(NotificationState& state,
                                                            std::string_view dialog_id,
                                                            std::string_view chat_title, bool muted,
                                                            std::span<const ChatMessage> messages,
                                                            const NotificationContext& context);

// The refreshed chat list's last-message previews; items in the chats' order. The first pass only
// sets the baselines.
std::vector<NotificationItem> collect_chat_list_notifications(NotificationState& state,
                                                              std::span<const Chat> chats,
                                                              const NotificationContext& context);

// Shows the items one by one through the backend (each balloon replaces the last); failures are
// logged. After a show time-out the rest of the batch is skipped rather than blocking the worker.
void show_notifications(NotificationState& state, std::span<const NotificationItem> items);

// A preference change: switches the backend when `enabled` differs from `active`, stores the three
// flags and saves the settings file (rolled back when saving fails). Never touches the baselines.
NotificationPrefsOutcome apply_notification_prefs(NotificationState& state,
                                                  const std::filesystem::path& settings_path,
                                                  const NotificationPrefs& next);

// One line: line breaks and tabs become spaces, White_Space trimmed, more than `max_chars`
// characters cut to max_chars-1 and "…".
std::string notification_preview(std::string_view text, std::size_t max_chars);

}  // namespace qov
