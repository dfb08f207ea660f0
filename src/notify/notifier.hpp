#pragma once
// Notifier: the handle of thread qov-notify, which owns the tray icon and shows one balloon per
// notification; a click on the latest balloon comes back through the click callback.
// Linux: freedesktop Notifications over D-Bus (and a StatusNotifierItem when a watcher is on the bus);
// Windows: a hidden window and Shell_NotifyIconW.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "notify/notification_backend.hpp"
#include "notify/notification_click.hpp"
#include "notify/notification_item.hpp"
#include "util/channel.hpp"

namespace qov {

// Receives a click on the latest balloon, on thread qov-notify; the worker or main wires it to the UI
// event channel. It must not block.
using ClickSink = std::function<void(NotificationClick)>;

class ClickRouter;
class TrayHost;
// Builds the platform tray on thread qov-notify; the router is the thread's pending-click slot.
using TrayHostFactory = std::function<std::unique_ptr<TrayHost>(ClickRouter& router)>;

struct NotifierDeadlines {
  std::chrono::milliseconds register_wait{3000};
  std::chrono::milliseconds show_wait{3000};
  std::chrono::milliseconds shutdown_wait{2000};
  // How long an ending thread may take before it is left to finish on its own (detached).
  std::chrono::milliseconds join_wait{2000};
};

inline constexpr const char* kNotifyThreadUnavailable = "поток уведомлений недоступен";
inline constexpr const char* kRegisterTimeout = "таймаут регистрации значка уведомлений";
inline constexpr const char* kShowTimeout = "таймаут показа уведомления";
inline constexpr const char* kNotificationsOff = "уведомления выключены";

namespace detail {
struct NotifyCommand;
struct NotifyThreadDone;
}  // namespace detail

class Notifier final : public NotificationBackend {
 public:
  Notifier(std::uint64_t own_user_id, ClickSink on_click);
  // Tests: another tray and shorter waits.
  Notifier(std::uint64_t own_user_id, ClickSink on_click, TrayHostFactory hosts,
           NotifierDeadlines deadlines = {});
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  ~Notifier() override;

  // true: starts the thread and registers the icon (at most register_wait); a second call while on
  // succeeds at once. false: shutdown().
  std::expected<void, std::string> set_enabled(bool on) override;
  // Waits at most show_wait for the thread's answer.
  std::expected<void, std::string> show(const NotificationItem& item) override;
  // Removes the icon and ends the thread; safe to call repeatedly.
  void shutdown() override;

  bool running() const { return static_cast<bool>(commands_); }

 private:
  void finish_thread();

  std::uint64_t own_user_id_;
  ClickSink on_click_;
  TrayHostFactory hosts_;
  NotifierDeadlines deadlines_;
  std::optional<Sender<detail::NotifyCommand>> commands_;
  std::optional<std::thread> thread_;
  std::shared_ptr<detail::NotifyThreadDone> done_;
};

}  // namespace qov
