/*
 * Keeps one condition per thread. Each AbandonWhen saves the previous one and puts it back when
 * destroyed, so nested ones must end in reverse order.
 */
#include "transport/abandon.hpp"

#include <algorithm>

namespace qov {
namespace {

thread_local std::function<bool()> installed;

}  // namespace

AbandonWhen::AbandonWhen(std::function<bool()> condition) : previous_(std::move(installed)) {
  installed = std::move(condition);
}

AbandonWhen::~AbandonWhen() {
  installed = std::move(previous_);
}

bool abandon_requested() {
  return installed && installed();
}

bool sleep_unless_abandoned(const Clock& clock, std::chrono::milliseconds d) {
  if (!installed) {
    clock.sleep_for(d);
    return true;
  }
  // 120 ms is slept as 50, 50 and 20, with the condition asked before each slice and once after
  // the last.
  while (d.count() > 0) {
    if (abandon_requested()) return false;
    const auto slice = std::min(d, kAbandonCheckInterval);
    clock.sleep_for(slice);
    d -= slice;
  }
  return !abandon_requested();
}

}  // namespace qov
