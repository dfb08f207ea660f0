#pragma once
// The commands of thread qov-notify; each carries the channel its one answer goes back on.
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <variant>

#include "util/channel.hpp"

namespace qov::detail {

using NotifyResult = std::expected<void, std::string>;
using NotifyReply = OneShotSender<NotifyResult>;

struct RegisterCommand {
  NotifyReply reply;
};

struct ShowCommand {
  NotifyReply reply;
  std::string dialog_id;
  std::string title;
  std::string body;
  std::int64_t message_id = 0;  // carried, not used by the thread
  bool sound = false;
};

struct ShutdownCommand {
  NotifyReply reply;
};

struct NotifyCommand {
  std::variant<RegisterCommand, ShowCommand, ShutdownCommand> command;
};

// Set as the thread's very last step, so the handle can wait for the end with a bound.
struct NotifyThreadDone {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;

  void mark() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    ended.notify_all();
  }
  template <typename Duration>
  bool wait_for(Duration d) {
    std::unique_lock lock(mutex);
    return ended.wait_for(lock, d, [&] { return done; });
  }
};

}  // namespace qov::detail
