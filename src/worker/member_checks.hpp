#pragma once
// The worker's member context as the rules see it: replacing it after a load, and checking a
// member command against it.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "chat_info/member_rules.hpp"
#include "worker/member_context.hpp"

namespace qov {

// Keeps the accepted request id.
void load_member_context(MemberContext& context, ChatInfo info, std::vector<ChatMember> members, bool loaded,
                         bool complete);

// ChatNotOpen while the context holds no information.
MembersError check_member_addition(const MemberContext& context, std::int64_t own_user_id,
                                   std::span<const MemberRef> refs, bool lock);
MembersError check_member_removal(const MemberContext& context, std::int64_t own_user_id,
                                  const MemberRef& target, std::string_view confirmed_title, bool lock);

}  // namespace qov
