/*
 * Moves a freshly loaded dialog into the worker's context and hands that context to the member
 * rules, which decide whether an addition or a removal may go ahead.
 */
#include "worker/member_checks.hpp"

#include <utility>

namespace qov {

void load_member_context(MemberContext& context, ChatInfo info, std::vector<ChatMember> members, bool loaded,
                         bool complete) {
  context.info = std::move(info);
  context.members = std::move(members);
  // Both flags are replaced together with the data they describe, so those of an earlier dialog
  // can't outlive it.
  context.loaded = loaded;
  context.complete = complete;
}

MembersError check_member_addition(const MemberContext& context, std::int64_t own_user_id,
                                   std::span<const MemberRef> refs, bool lock) {
  // This test has to come first: the call below dereferences `info`, which is empty after
  // `clear_member_context`.
  if (!context.info) return MembersError::ChatNotOpen;
  return validate_member_addition(*context.info, context.members, context.loaded, context.complete,
                                  own_user_id, refs, lock);
}

MembersError check_member_removal(const MemberContext& context, std::int64_t own_user_id,
                                  const MemberRef& target, std::string_view confirmed_title, bool lock) {
  if (!context.info) return MembersError::ChatNotOpen;
  return validate_member_removal(*context.info, context.members, context.loaded, context.complete,
                                 own_user_id, target, confirmed_title, lock);
}

}  // namespace qov
