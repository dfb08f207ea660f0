#pragma once
// A member to add to or remove from a group chat.
#include <cstdint>
#include <string>

namespace qov {

struct MemberRef {
  std::string name;
  std::int64_t user_id = 0;
  friend bool operator==(const MemberRef&, const MemberRef&) = default;
};

}  // namespace qov
