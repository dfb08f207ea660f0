#pragma once
// A person's pointer through XTEST (xdotool): moves, presses held for a while and releases reach the
// window as real X events, in the batches a person's hand makes, not as events pushed into SDL's queue.
#include <string>
#include <vector>

namespace qov::test {

bool has_xdotool();
// Runs xdotool with `args` (no shell) and waits for it; true on exit code 0.
bool xdotool(const std::vector<std::string>& args);

}  // namespace qov::test
