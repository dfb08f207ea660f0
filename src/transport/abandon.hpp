#pragma once
// Giving way: while an AbandonWhen is installed on a thread, every request that thread makes (and
// every wait between attempts) is given up as soon as its condition holds, so background work never
// holds what the condition stands for (a user's command waiting on the worker).
#include <chrono>
#include <functional>

#include "util/clock.hpp"

namespace qov {

// How often a request that moves no byte looks at the condition.
inline constexpr std::chrono::milliseconds kAbandonCheckInterval{50};

class AbandonWhen {
 public:
  // An empty condition makes the thread's requests run to their end (work done for a command).
  explicit AbandonWhen(std::function<bool()> condition);
  ~AbandonWhen();
  AbandonWhen(const AbandonWhen&) = delete;
  AbandonWhen& operator=(const AbandonWhen&) = delete;

 private:
  std::function<bool()> previous_;
};

// The installed condition holds now.
bool abandon_requested();

// Sleeps `d` on `clock` in short slices; false as soon as abandon_requested() (the rest unslept).
bool sleep_unless_abandoned(const Clock& clock, std::chrono::milliseconds d);

}  // namespace qov
