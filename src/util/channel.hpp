/*
 * Moves values between threads through a state block that both ends own by shared_ptr and touch
 * only under its mutex. make_channel and make_oneshot create the block and hand out its two ends.
 * Senders store a value and wake the receiver, which sleeps on a condition variable until there is
 * a value or no sender is left. Each end records its departure in the block, so the other can stop
 * waiting or sending for nobody. TakeOnceSlot never waits: put and take just exchange an optional
 * under a lock.
 */
#pragma once
// Unbounded multi-producer channel, one-shot reply channel and a take-once slot.
// A send fails (and hands the value back) once the receiver is gone; the receiver sees
// "closed" once the last sender is gone and the queue is drained.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qov {

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  // Number of Sender objects attached here. It starts at 0, so a receiver that waits before any
  // sender attaches sees the channel as closed.
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace detail

// Timeout also stands for "nothing queued yet" in try_recv.
enum class RecvStatus { Value, Timeout, Closed };

template <typename T>
struct RecvResult {
  RecvStatus status;
  std::optional<T> value;
};

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }
  Sender(const Sender& o) : state_(o.state_) { attach(); }
  // The count stays as it is: the moved-from object loses its pointer, so its destructor no longer
  // detaches.
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    // `o` already holds its own count, and after the swap its destructor gives up the old channel.
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Queues the value; when the receiver is gone the value comes back as the error.
  std::expected<void, T> send(T value) const {
    if (!state_) return std::unexpected(std::move(value));
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return std::unexpected(std::move(value));
      state_->queue.push_back(std::move(value));
    }
    // Notified after the lock is released, so the woken thread does not block on it at once; one
    // value can satisfy only one waiter.
    state_->ready.notify_one();
    return {};
  }

  // The answer can be out of date as soon as it returns; the result of send decides whether a
  // value was accepted.
  bool connected() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    bool last;
    {
      // This lock must end before state_.reset(), which may destroy the mutex along with the
      // state.
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    // The waits also test the sender count, so a receiver blocked on an empty queue has to be
    // woken here or recv would never return.
    if (last) state_->ready.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Blocks until a value arrives; nullopt once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop(lock);
  }

  RecvResult<T> recv_timeout(std::chrono::steady_clock::duration timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

  RecvResult<T> recv_until(std::chrono::steady_clock::time_point deadline) {
    if (!state_) return {RecvStatus::Closed, std::nullopt};
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_until(lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
    // The queue is tested before the sender count, so values left by departed senders are still
    // delivered, and one that arrives right at the deadline counts as Value.
    if (!state_->queue.empty()) return {RecvStatus::Value, pop(lock)};
    if (state_->senders == 0) return {RecvStatus::Closed, std::nullopt};
    return {RecvStatus::Timeout, std::nullopt};
  }

  RecvResult<T> try_recv() {
    if (!state_) return {RecvStatus::Closed, std::nullopt};
    std::unique_lock lock(state_->mutex);
    if (!state_->queue.empty()) return {RecvStatus::Value, pop(lock)};
    if (state_->senders == 0) return {RecvStatus::Closed, std::nullopt};
    return {RecvStatus::Timeout, std::nullopt};
  }

  // Whether a value is queued, without taking it (any thread may ask while the receiver waits).
  bool has_waiting() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->queue.empty();
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  // The unnamed lock parameter shows that the caller must already hold the mutex.
  std::optional<T> pop(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) return std::nullopt;
    T v = std::move(state_->queue.front());
    state_->queue.pop_front();
    return v;
  }
  void close() {
    if (!state_) return;
    // Declared outside the locked block so the queued values are destroyed after the mutex is
    // released. A T whose destructor uses this channel, such as one holding a Sender for it, would
    // otherwise deadlock.
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  Sender<T> tx(state);
  Receiver<T> rx(state);
  return {std::move(tx), std::move(rx)};
}

// One value, once. The receiver sees nullopt when the sender is dropped without sending.
namespace detail {
template <typename T>
struct OneShotState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

template <typename T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) noexcept = default;
  OneShotSender(const OneShotSender&) = delete;
  ~OneShotSender() { finish(); }

  // False when the receiver is gone or a value was already sent.
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone || state_->value || state_->sender_gone) return false;
      state_->value = std::move(value);
      // Set together with the value, so a second recv finds the slot empty and returns nullopt at
      // once instead of waiting.
      state_->sender_gone = true;
    }
    state_->ready.notify_all();
    state_.reset();
    return true;
  }

 private:
  void finish() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
    }
    state_->ready.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
  OneShotReceiver(const OneShotReceiver&) = delete;
  ~OneShotReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
  }

  // Waits until the value arrives, the sender is dropped, or the deadline passes.
  std::optional<T> wait_until(std::chrono::steady_clock::time_point deadline) {
    // Must not be called on a moved-from receiver, whose state_ is null.
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_until(lock, deadline,
                             [&] { return state_->value.has_value() || state_->sender_gone; });
    return take(lock);
  }
  std::optional<T> wait_for(std::chrono::steady_clock::duration d) {
    return wait_until(std::chrono::steady_clock::now() + d);
  }
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return state_->value.has_value() || state_->sender_gone; });
    return take(lock);
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    std::optional<T> v = std::move(state_->value);
    // A moved-from optional still counts as holding a value; without the reset a later wait would
    // return the emptied T.
    state_->value.reset();
    return v;
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

// A value stored once and taken once (later takes are empty); a second put replaces an untaken value.
template <typename T>
class TakeOnceSlot {
 public:
  void put(T value) {
    // Takes over an untaken value so that it is destroyed after the lock ends, keeping T's
    // destructor out of the locked section.
    std::optional<T> old;
    {
      std::lock_guard lock(mutex_);
      old.swap(value_);
      value_ = std::move(value);
    }
  }
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    std::optional<T> v = std::move(value_);
    value_.reset();
    return v;
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace qov
