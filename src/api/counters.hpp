#pragma once
// The unread counters of "im.counters.get".
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace qov {

struct Counters {
  std::map<std::string, std::int64_t> types;                  // "TYPE": per chat type name
  std::unordered_map<std::int64_t, std::int64_t> chat;        // "CHAT": per chat id
  std::unordered_map<std::int64_t, std::int64_t> tasks_task;  // "TASKS_TASK": per task chat id
  std::unordered_map<std::int64_t, std::int64_t> dialog;      // "DIALOG": per user id
  friend bool operator==(const Counters&, const Counters&) = default;
};

}  // namespace qov
