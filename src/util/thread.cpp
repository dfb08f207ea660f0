/*
 * Starts named threads and ends the process if one cannot be started.
 */
#include "util/thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace qov {

void set_current_thread_name(const std::string& name) {
  // Linux allows 16 bytes with the terminating zero; a longer name would be refused whole, not
  // shortened.
  std::string short_name = name.substr(0, 15);
  pthread_setname_np(pthread_self(), short_name.c_str());
}

std::thread spawn_named(std::string name, std::function<void()> body, std::string_view fatal_text) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
      // Runs inside the new thread, because the call names its caller.
      set_current_thread_name(name);
      body();
    });
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(fatal_text.size()), fatal_text.data(), e.what());
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace qov
