#pragma once
// The shared counter of dialog switches. The GUI raises it on every switch and on every sign-out;
// the worker and the fast history compare the value a task was started under with the
// current one and drop the work when they differ. Copies share one counter.
#include <atomic>
#include <cstdint>
#include <memory>

namespace qov {

class DialogGeneration {
 public:
  DialogGeneration() : value_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}
  // Shares a counter made elsewhere (a null one starts a fresh counter at 0).
  explicit DialogGeneration(std::shared_ptr<std::atomic<std::uint64_t>> shared)
      : value_(shared ? std::move(shared) : std::make_shared<std::atomic<std::uint64_t>>(0)) {}

  // The counter itself, for the threads that take it in this form.
  const std::shared_ptr<std::atomic<std::uint64_t>>& shared() const { return value_; }

  std::uint64_t current() const { return value_->load(std::memory_order_acquire); }
  // Raises the counter by one and returns the new value.
  std::uint64_t bump() const { return value_->fetch_add(1, std::memory_order_acq_rel) + 1; }
  bool is_current(std::uint64_t generation) const { return current() == generation; }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> value_;
};

}  // namespace qov
