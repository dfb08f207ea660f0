#pragma once
// The threads of this process by name, as the system shows them (Linux: /proc/self/task).
#include <chrono>
#include <cstddef>
#include <string_view>

namespace qov::test {

// How many threads of this process carry `name` right now.
std::size_t threads_named(std::string_view name);

// How many threads carry `name` once those already ended are gone from the list: the system wakes a
// join as the thread exits and removes its entry a moment later, so right after a join it may still
// be listed. Waits up to `settle` for none to be left.
std::size_t threads_left_named(std::string_view name,
                               std::chrono::milliseconds settle = std::chrono::milliseconds(500));

}  // namespace qov::test
