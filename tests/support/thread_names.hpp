#pragma once
// The threads of this process by name, as the system shows them (Linux: /proc/self/task).
#include <cstddef>
#include <string_view>

namespace qov::test {

// How many threads of this process carry `name` right now.
std::size_t threads_named(std::string_view name);

}  // namespace qov::test
