/*
 * Gives code its time through a const Clock&, so a test can pass in a clock it drives itself.
 * SystemClock reads the real clocks and blocks the thread, while ManualClock keeps atomic counters
 * that sleep_for and advance move without waiting.
 */
#pragma once
// Time seam: wall clock in Unix milliseconds, a monotonic clock and sleeping.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace qov {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t now_unix_ms() const = 0;
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
  virtual void sleep_for(std::chrono::milliseconds d) const = 0;
  // Rounds down on both sides of 1970: 1999 ms gives 1, -1 ms gives -1 and -1001 ms gives -2.
  std::int64_t now_unix_secs() const;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now_unix_ms() const override;
  std::chrono::steady_clock::time_point monotonic() const override {
    return std::chrono::steady_clock::now();
  }
  void sleep_for(std::chrono::milliseconds d) const override;
};

const Clock& system_clock();

// Tests: time moves only when told to; sleeping advances it at once and records the sleeps.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t start_unix_ms = 1'700'000'000'000) : wall_ms_(start_unix_ms) {}
  std::int64_t now_unix_ms() const override { return wall_ms_.load(); }
  std::chrono::steady_clock::time_point monotonic() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(mono_ms_.load()));
  }
  void sleep_for(std::chrono::milliseconds d) const override {
    advance(d);
    slept_ms_ += d.count();
  }
  void advance(std::chrono::milliseconds d) const {
    wall_ms_ += d.count();
    mono_ms_ += d.count();
  }
  // Moves wall time alone, backwards too, while monotonic() stays put.
  void set_wall_ms(std::int64_t ms) { wall_ms_ = ms; }
  std::int64_t slept_ms() const { return slept_ms_.load(); }

 private:
  // Mutable because sleep_for is const in Clock but has to move the time here.
  mutable std::atomic<std::int64_t> wall_ms_;
  mutable std::atomic<std::int64_t> mono_ms_{1'000'000};
  mutable std::atomic<std::int64_t> slept_ms_{0};
};

}  // namespace qov
