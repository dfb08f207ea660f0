#pragma once
// A freedesktop notification server on the test's session bus (GDBus, its own thread): records the
// calls it gets, answers Notify with ids from 100, emits NotificationClosed(id, 3) on
// CloseNotification, and emits ActionInvoked / NotificationClosed when the test asks.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qov::test {

struct NotifyCall {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;  // printed GVariant values
  std::int32_t expire_timeout = 0;
  int image_width = 0, image_height = 0, image_rowstride = 0, image_channels = 0;
  std::vector<std::uint8_t> image_bytes;
};

class FakeNotificationServer {
 public:
  explicit FakeNotificationServer(std::vector<std::string> capabilities = {"actions", "body"});
  ~FakeNotificationServer();
  bool ok() const { return ok_; }

  void emit_action(std::uint32_t server_id, const std::string& action);
  void emit_closed(std::uint32_t server_id, std::uint32_t reason);

  // Waits (at most a few seconds) until at least `n` Notify calls arrived.
  bool wait_for_notifies(std::size_t n);
  int capability_calls();
  std::vector<NotifyCall> notifies();
  std::vector<std::uint32_t> closes();
  // The next Notify answers with a D-Bus error.
  void fail_next_notify();

 private:
  void run(std::vector<std::string> capabilities);
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool ok_ = false;
  std::vector<std::string> capabilities_;
  int capability_calls_ = 0;
  std::vector<NotifyCall> notifies_;
  std::vector<std::uint32_t> closes_;
  std::uint32_t next_id_ = 100;
  bool fail_next_ = false;

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
};

}  // namespace qov::test
