#include "util/clock.hpp"

#include <thread>

namespace qov {

std::int64_t Clock::now_unix_secs() const {
  std::int64_t ms = now_unix_ms();
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

std::int64_t SystemClock::now_unix_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SystemClock::sleep_for(std::chrono::milliseconds d) const {
  std::this_thread::sleep_for(d);
}

const Clock& system_clock() {
  // Never destroyed: a thread left detached past its deadline (the notification thread) may still
  // read it while the exit handlers run.
  static const Clock* const clock = new SystemClock;
  return *clock;
}

}  // namespace qov
