#pragma once
// What the benchmarks of the running client share: a warm cache, the stored session, the shipped
// client's environment against the fake portal, and readings of a process (CPU, memory, presents).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "main/e2e_client.hpp"

namespace qov::bench {

using Clock = std::chrono::steady_clock;

struct CacheShape {
  int chats = 1000;
  int open_messages = 200;   // of the open dialog (kE2eDialog)
  int other_messages = 0;    // of the second chat in the list, "chat1001"
  bool huge_newest = false;  // the open dialog's newest message is 2 MB of text
};
inline constexpr std::string_view kOtherDialog = "chat1001";

void fill_cache(const std::filesystem::path& data_dir, const std::string& portal, const CacheShape& shape);
// The stored session the client starts with, written through the client's own token store.
void store_session(test::E2eClient& client);
// The shipped client trusts no test authority of its own; the system store it reads is pointed at the
// fake portal's.
test::ProcessEnv shipped_env(const test::E2eClient& client);

double cpu_seconds(int pid);  // user + system time of all its threads
double resident_mb(int pid);
std::optional<double> wait_for_file(const std::filesystem::path& p, Clock::time_point start);

// One line of the present log: when, and the hash of the window's pixels (0 when not hashed).
struct Present {
  Clock::time_point at;
  unsigned long long hash = 0;
};
std::vector<Present> read_presents(const std::filesystem::path& log);

struct Spread {
  double min = 0, median = 0, p95 = 0, max = 0;
};
Spread spread_of(std::vector<double> v);

}  // namespace qov::bench
