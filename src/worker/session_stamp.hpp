#pragma once
// The identity of one signed-in session of the worker. Commands and results that must not outlive
// a session carry its two parts; a new stamp is made for every session start and never reused.
#include <cstdint>
#include <string>

namespace qov {

struct SessionStamp {
  std::string uuid;          // random UUID v4, lower-case hyphenated
  std::int64_t user_id = 0;  // the own user's id
  friend bool operator==(const SessionStamp&, const SessionStamp&) = default;
};

}  // namespace qov
