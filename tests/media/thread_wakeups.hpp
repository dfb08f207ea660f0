#pragma once
// How often a thread of this process, found by its name, has gone to sleep and woken since it started
// (the kernel's count of its voluntary context switches).
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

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

}  // namespace qov::test
