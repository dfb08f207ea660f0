#include "support/thread_names.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace qov::test {

std::size_t threads_named(std::string_view name) {
  namespace fs = std::filesystem;
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream comm(it->path() / "comm");
    std::string line;
    // A thread that ended between the listing and the read has no file left: it does not count.
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

std::size_t threads_left_named(std::string_view name, std::chrono::milliseconds settle) {
  const auto deadline = std::chrono::steady_clock::now() + settle;
  std::size_t n = threads_named(name);
  while (n != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    n = threads_named(name);
  }
  return n;
}

}  // namespace qov::test
