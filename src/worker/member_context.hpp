#pragma once
// The worker's own copy of the open dialog's information and members, against which it checks
// member and description commands again before calling the portal.
#include <cstdint>
#include <optional>
#include <vector>

#include "chat_info/chat_info.hpp"
#include "chat_info/members.hpp"

namespace qov {

struct MemberContext {
  std::optional<ChatInfo> info;  // of the dialog whose information was loaded last
  std::vector<ChatMember> members;
  std::uint64_t last_update_request = 0;  // highest accepted UpdateMembers id; never lowered
  bool loaded = false;                    // members were loaded with `info`
  bool complete = false;                  // the whole membership (no continuation cursor)
};

// Forgets the dialog; the accepted request id stays, so an old request is still refused.
inline void clear_member_context(MemberContext& context) {
  context.info.reset();
  context.members.clear();
  context.loaded = false;
  context.complete = false;
}

}  // namespace qov
