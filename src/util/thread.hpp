#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace qov {

// Starts a thread named `name` (at most 15 bytes are kept by the system). When the thread cannot be
// started the process ends after writing `fatal_text` and the cause to standard error.
std::thread spawn_named(std::string name, std::function<void()> body, std::string_view fatal_text);

// Names the calling thread.
void set_current_thread_name(const std::string& name);

}  // namespace qov
