#pragma once
// The stored forms of the folder list ("folders_cache") and of the counters ("counters_cache").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/counters.hpp"
#include "worker/folder_records.hpp"

namespace qov {

inline constexpr std::int64_t kCountersMaxAgeMs = 60'000;

// A compact array, one object per folder with every field in order.
std::string folders_to_json(const std::vector<Folder>& folders);
// None for anything but such an array ("section" and "unread" may be missing or null).
std::optional<std::vector<Folder>> folders_from_json(std::string_view text);

// {"at": at_ms, "counters": {"chat", "dialog", "tasks_task", "types"}}, keys in byte order.
std::string counters_cache_to_json(const Counters& counters, std::int64_t at_ms);
// The stored counters when they were fetched at most 60 000 ms before `now_ms` (a time in the
// future counts as fresh); none when stale or unreadable.
std::optional<Counters> fresh_cached_counters(std::string_view text, std::int64_t now_ms);

}  // namespace qov
