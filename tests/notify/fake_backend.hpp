#pragma once
// A notification backend that records what the state asks of it and answers from a script.
#include <deque>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "notify/notification_backend.hpp"

namespace qov::test {

struct BackendLog {
  std::vector<bool> switched;  // set_enabled arguments in order
  std::vector<NotificationItem> shown;
  int shutdowns = 0;
  std::deque<std::expected<void, std::string>> switch_results;  // empty: success
  std::deque<std::expected<void, std::string>> show_results;    // empty: success
};

class FakeBackend final : public NotificationBackend {
 public:
  explicit FakeBackend(std::shared_ptr<BackendLog> log) : log_(std::move(log)) {}
  ~FakeBackend() override { shutdown(); }
  std::expected<void, std::string> set_enabled(bool on) override {
    log_->switched.push_back(on);
    return next(log_->switch_results);
  }
  std::expected<void, std::string> show(const NotificationItem& item) override {
    log_->shown.push_back(item);
    return next(log_->show_results);
  }
  void shutdown() override { ++log_->shutdowns; }

 private:
  static std::expected<void, std::string> next(std::deque<std::expected<void, std::string>>& results) {
    if (results.empty()) return {};
    auto r = results.front();
    results.pop_front();
    return r;
  }
  std::shared_ptr<BackendLog> log_;
};

}  // namespace qov::test
