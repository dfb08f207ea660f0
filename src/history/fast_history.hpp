#pragma once
// The handle of thread qov-history: the newest cached messages of a dialog, read from the account's
// cache the moment the dialog is opened, before the portal has answered anything.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "history/dialog_opened.hpp"
#include "util/channel.hpp"
#include "util/dialog_generation.hpp"

namespace qov {

inline constexpr std::int64_t kFastHistoryLimit = 200;
inline constexpr std::chrono::milliseconds kSetUserReplyDeadline{1500};

// Runs on thread qov-history, once per delivered result.
using HistoryCallback = std::function<void(DialogOpened)>;

struct HistoryRequest {
  struct SetUser {
    OneShotSender<std::monostate> reply;  // answered with one empty value once the user is taken
    std::optional<std::int64_t> user;     // none: nobody is signed in
  };
  struct Open {
    std::uint64_t generation = 0;
    std::string dialog_id;
  };
  struct Quit {};
  std::variant<SetUser, Open, Quit> value;
};

// Test seam: runs on the thread after the cache was read and before the generation is compared again.
using HistoryReadHook = std::function<void()>;

// The generation of the last open request the thread has finished, delivered or not.
struct HistoryAnswers {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t generation = 0;
};

class FastHistory {
 public:
  FastHistory(Sender<HistoryRequest> requests, std::thread thread,
              std::shared_ptr<HistoryAnswers> answers = std::make_shared<HistoryAnswers>())
      : answers_(std::move(answers)), requests_(std::move(requests)), thread_(std::move(thread)) {}
  FastHistory(FastHistory&&) noexcept = default;
  FastHistory& operator=(FastHistory&& other) noexcept;
  FastHistory(const FastHistory&) = delete;
  FastHistory& operator=(const FastHistory&) = delete;
  // Sends Quit and joins: a request being read is finished first.
  ~FastHistory();

 private:
  friend void history_set_user(FastHistory& history, std::optional<std::int64_t> user);
  friend void history_request_open(FastHistory& history, std::string_view dialog_id,
                                   std::uint64_t generation);
  friend void fast_history_shutdown(FastHistory& history);
  friend bool history_wait_answer(FastHistory& history, std::uint64_t generation,
                                  std::chrono::steady_clock::time_point deadline);

  std::optional<std::int64_t> last_user_;
  std::shared_ptr<HistoryAnswers> answers_;
  Sender<HistoryRequest> requests_;
  std::thread thread_;
};

// Starts thread qov-history for one portal; the user comes later through history_set_user. The thread
// compares `generation` (a copy sharing the GUI's counter) before and after reading, so a request a
// later dialog switch overtook is never delivered. The process ends with "spawn qov-history" when the
// thread cannot be started.
FastHistory start_fast_history(std::filesystem::path data_dir, std::string portal,
                               DialogGeneration generation, HistoryCallback deliver,
                               HistoryReadHook after_read = {});

// Tells the thread whose cache to read. Sends nothing when the value is the one sent last; otherwise
// waits at most 1.5 s for the thread to take it. The value counts as sent in every case.
void history_set_user(FastHistory& history, std::optional<std::int64_t> user);

// Asks for the cached newest messages of a dialog; never blocks. A request the thread cannot take
// is lost.
void history_request_open(FastHistory& history, std::string_view dialog_id, std::uint64_t generation);

// Waits until the thread has finished the open request of `generation` or a later one: its result, if
// any, has then been delivered. False when the deadline came first. A dialog switch waits briefly, so
// that the first frame of the new dialog shows its cached messages.
bool history_wait_answer(FastHistory& history, std::uint64_t generation,
                         std::chrono::steady_clock::time_point deadline);

// Quit and join; what the destructor does. Safe to call twice.
void fast_history_shutdown(FastHistory& history);

}  // namespace qov
