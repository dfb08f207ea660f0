#pragma once
// How often a thread of this process, found by its name, has gone to sleep and woken since it started
// (the kernel's count of its voluntary context switches).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace qov::test {

inline std::optional<long> thread_wakeups(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string got;
    if (!std::getline(comm, got) || got != name) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      const std::string key = "voluntary_ctxt_switches:";
      if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
  }
  return std::nullopt;
}

// How often the thread woke during `period`, once it has shown up (within 10 s); none without it.
inline std::optional<long> wakeups_over(const std::string& name, std::chrono::milliseconds period) {
  std::optional<long> before;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(before = thread_wakeups(name)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!before) return std::nullopt;
  std::this_thread::sleep_for(period);
  const std::optional<long> after = thread_wakeups(name);
  if (!after) return std::nullopt;
  return *after - *before;
}

}  // namespace qov::test
