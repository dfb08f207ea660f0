#pragma once
// A StatusNotifierWatcher on the test's session bus (GDBus, its own thread) that records which
// items register, and reads an item's properties back for the test.
#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qov::test {

struct RegisteredItem {
  std::string sender;   // unique bus name of the caller
  std::string service;  // the argument it passed
};

class FakeStatusWatcher {
 public:
  FakeStatusWatcher();
  ~FakeStatusWatcher();
  bool ok() const { return ok_; }

  std::vector<RegisteredItem> items();
  // org.freedesktop.DBus.Properties.Get on the item's /StatusNotifierItem; null when the call fails.
  GVariant* item_property(const std::string& bus_name, const std::string& property);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool ok_ = false;
  std::vector<RegisteredItem> items_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
};

}  // namespace qov::test
