/*
 * Serves open requests for dialogs from the account's cache on a thread of its own. The functions
 * on the handle put requests into a channel; the thread's loop takes them one at a time, reads the
 * cache and passes what it finds to the callback. Both sides share the answers record, which tells
 * a waiter that a request is finished. An open request yields nothing until a user has been set.
 */
#include "history/fast_history.hpp"

#include <algorithm>
#include <type_traits>

#include "cache/cache_db.hpp"
#include "history/history_read.hpp"
#include "util/thread.hpp"

namespace qov {
namespace {

struct HistoryThread {
  std::filesystem::path data_dir;
  std::string portal;
  DialogGeneration generation;
  HistoryCallback deliver;
  HistoryReadHook after_read;
  Receiver<HistoryRequest> requests;
  std::optional<std::int64_t> user;
  std::shared_ptr<HistoryAnswers> answers;

  bool current(std::uint64_t g) const { return generation.is_current(g); }

  void open(const HistoryRequest::Open& req) {
    // Compared before the file is touched: an overtaken switch costs nothing.
    if (!user || !current(req.generation)) return;
    auto cached = read_cached_dialog(cache_path(data_dir, portal, *user), req.dialog_id);
    if (!cached) return;
    if (after_read) after_read();
    // And again after reading, so a late result never reaches the GUI.
    if (!current(req.generation)) return;
    if (deliver)
      deliver(DialogOpened{req.dialog_id, std::move(cached->messages), std::move(cached->users),
                           req.generation, *user});
  }

  // Keeps the highest generation seen, so a 3 finished after a 5 leaves 5 in place and the value
  // never falls under a waiter.
  void answered(std::uint64_t g) {
    {
      std::lock_guard lock(answers->mutex);
      answers->generation = std::max(answers->generation, g);
    }
    // Notified after the lock is released, so that a woken waiter can take the mutex at once.
    answers->changed.notify_all();
  }

  void run() {
    while (auto req = requests.recv()) {
      if (std::holds_alternative<HistoryRequest::Quit>(req->value)) break;
      if (auto* set = std::get_if<HistoryRequest::SetUser>(&req->value)) {
        user = set->user;
        (void)set->reply.send(std::monostate{});  // the caller may have stopped waiting
      } else if (auto* o = std::get_if<HistoryRequest::Open>(&req->value)) {
        open(*o);
        // Runs even when open() gave up early; otherwise a waiter for a dropped request would sit
        // out its whole deadline.
        answered(o->generation);
      }
    }
  }
};

}  // namespace

FastHistory& FastHistory::operator=(FastHistory&& other) noexcept {
  if (this != &other) {
    // The old thread must be joined first: assigning over a joinable std::thread terminates the
    // process.
    fast_history_shutdown(*this);
    last_user_ = other.last_user_;
    answers_ = std::move(other.answers_);
    requests_ = std::move(other.requests_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

FastHistory::~FastHistory() {
  fast_history_shutdown(*this);
}

FastHistory start_fast_history(std::filesystem::path data_dir, std::string portal,
                               DialogGeneration generation, HistoryCallback deliver,
                               HistoryReadHook after_read) {
  auto [tx, rx] = make_channel<HistoryRequest>();
  auto answers = std::make_shared<HistoryAnswers>();
  auto state = std::make_shared<HistoryThread>(
      HistoryThread{std::move(data_dir), std::move(portal), std::move(generation), std::move(deliver),
                    std::move(after_read), std::move(rx), std::nullopt, answers});
  std::thread thread = spawn_named(
      "qov-history", [state] { state->run(); }, "spawn qov-history");
  return FastHistory(std::move(tx), std::move(thread), std::move(answers));
}

void history_set_user(FastHistory& history, std::optional<std::int64_t> user) {
  // Both sides start with no user, so a first call with none returns here.
  if (user == history.last_user_) return;
  auto [reply_tx, reply_rx] = make_oneshot<std::monostate>();
  const auto deadline = std::chrono::steady_clock::now() + kSetUserReplyDeadline;
  // Waits only when the send succeeded, since otherwise nobody would reply.
  if (history.requests_.send(HistoryRequest{HistoryRequest::SetUser{std::move(reply_tx), user}}))
    (void)reply_rx.wait_until(deadline);
  history.last_user_ = user;
}

void history_request_open(FastHistory& history, std::string_view dialog_id, std::uint64_t generation) {
  (void)history.requests_.send(HistoryRequest{HistoryRequest::Open{generation, std::string(dialog_id)}});
}

bool history_wait_answer(FastHistory& history, std::uint64_t generation,
                         std::chrono::steady_clock::time_point deadline) {
  // With the thread moved away or joined, nothing would raise the generation, and the wait would
  // only use up the deadline.
  if (!history.answers_ || !history.thread_.joinable()) return false;
  std::unique_lock lock(history.answers_->mutex);
  return history.answers_->changed.wait_until(lock, deadline,
                                              [&] { return history.answers_->generation >= generation; });
}

// Must not be called from the delivery callback: that runs on the very thread being joined here.
void fast_history_shutdown(FastHistory& history) {
  (void)history.requests_.send(HistoryRequest{HistoryRequest::Quit{}});
  history.requests_ = Sender<HistoryRequest>{};
  if (history.thread_.joinable()) history.thread_.join();
}

}  // namespace qov
