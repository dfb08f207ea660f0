// The member editor's operations. Each checks the member rules before it sends anything and
// answers a refusal with the rule's fixed text.
#include <algorithm>
#include <string>
#include <vector>

#include "app/members.hpp"
#include "chat_info/member_rules.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace qov {

namespace {

std::string text_of(MembersError e) {
  return std::string(members_error_text(e));
}

bool can_add(const ChatInfo& info) {
  return has_chat_right(info, "manageUsersAdd", "manage_users_add");
}

bool can_remove(const ChatInfo& info) {
  return has_chat_right(info, "manageUsersDelete", "manage_users_delete");
}

bool is_member(std::span<const ChatMember> members, std::int64_t user_id) {
  return std::any_of(members.begin(), members.end(),
                     [&](const ChatMember& m) { return m.user_id == user_id; });
}

// Keeps the search text and the errors, so that revalidate_member_editor can end the addition and
// then set its own reason.
void leave_adding_mode(MemberEditor& e) {
  e.adding = false;
  e.searching = false;
  e.candidates.clear();
  e.selection.clear();
}

// Leaves adding mode with the search text and the errors gone.
void leave_adding_clean(MemberEditor& e) {
  leave_adding_mode(e);
  e.search_text.clear();
  e.search_error.reset();
  e.error.reset();
}

// The management check and the right to add, as one refusal.
std::optional<std::string> addition_refusal(const MemberEditor& e, const ChatInfo& info, bool lock) {
  // The management check comes first, so its reason is reported ahead of the missing right to add.
  const MembersError m = validate_member_management(info, e.loaded, e.complete, lock);
  if (m != MembersError::Allowed) return text_of(m);
  if (!can_add(info)) return text_of(MembersError::NoRight);
  return std::nullopt;
}

// A user may be selected for addition: a real user, not oneself, not the owner, not yet a member.
bool selectable(const User& user, const ChatInfo& info, std::span<const ChatMember> members,
                std::int64_t own) {
  // While the own id is unknown (0 or less) nobody can be selected, because oneself could not be
  // ruled out.
  return own > 0 && user.id > 0 && user.id != own && user.id != info.owner_id && !is_member(members, user.id);
}

}  // namespace

std::optional<std::string> begin_member_addition(MemberEditor& e, const ChatInfo& info, bool lock) {
  if (e.in_flight) return text_of(MembersError::InProgress);
  if (auto refusal = addition_refusal(e, info, lock)) return refusal;
  e.adding = true;
  e.searching = false;
  e.search_text.clear();
  e.candidates.clear();
  e.selection.clear();
  e.search_error.reset();
  // Adding and a removal awaiting confirmation exclude each other: this drops the removal, and
  // prepare_member_removal leaves adding mode.
  e.pending_removal.reset();
  e.error.reset();
  return std::nullopt;
}

// The step returned is one of three: a refusal text, monostate when there is nothing to send, or
// the command for the worker.
MemberStep member_search_command(MemberEditor& e, const std::string& dialog_id, std::uint64_t generation,
                                 std::string text, const ChatInfo& info, bool lock) {
  if (e.in_flight) return text_of(MembersError::InProgress);
  if (!e.adding) return std::monostate{};
  // Checked on every search, since the rights or the member list may have changed after adding
  // began.
  if (auto refusal = addition_refusal(e, info, lock)) return *refusal;
  e.search_text = std::move(text);
  e.search_error.reset();
  e.candidates.clear();
  const std::string query(trim_white_space(e.search_text));
  // No new number is taken here. An answer still on its way is dropped by its query: after "an" is
  // shortened to "a", the result for "an" no longer fits search_text.
  if (utf8_count(query) < 2) {
    e.searching = false;
    return std::monostate{};
  }
  // Only the newest number is accepted by apply_member_search, so of two quick searches the first
  // answer is ignored.
  e.search_seq += 1;
  e.searching = true;
  return WorkerCommand{cmd::SearchMembers{dialog_id, query, generation, e.search_seq}};
}

void toggle_candidate(MemberEditor& e, const User& user, const ChatInfo& info,
                      std::span<const ChatMember> members, std::int64_t own) {
  if (e.in_flight || !e.adding) return;
  // Deselecting comes before the check, so a user who has meanwhile become a member can still be
  // taken out of the selection.
  if (std::erase_if(e.selection, [&](const User& u) { return u.id == user.id; }) > 0) return;
  if (selectable(user, info, members, own)) e.selection.push_back(user);
}

MemberStep member_addition_command(MemberEditor& e, const ChatInfo& info, std::span<const ChatMember> members,
                                   std::int64_t own, bool lock, const std::string& dialog_id,
                                   std::uint64_t generation) {
  if (e.in_flight) return text_of(MembersError::InProgress);
  if (!e.adding) return text_of(MembersError::InvalidMember);
  std::vector<MemberRef> refs;
  for (const User& u : e.selection) refs.push_back(MemberRef{u.name, u.id});
  // The selection is checked as a whole, and a refusal leaves it as it is, so the user can correct
  // it.
  const MembersError check = validate_member_addition(info, members, e.loaded, e.complete, own, refs, lock);
  if (check != MembersError::Allowed) return text_of(check);
  e.update_seq += 1;
  // From here the other operations refuse with InProgress until take_member_update accepts the
  // matching answer. The same number, dialog and generation go into the command, or that answer
  // would never match.
  e.in_flight = MemberUpdateInFlight{dialog_id, e.update_seq, generation, false};
  // The selection may go only now, after refs was built from it and checked.
  leave_adding_clean(e);
  return WorkerCommand{cmd::UpdateMembers{dialog_id, std::move(refs), "", e.update_seq, generation, false}};
}

// The first of two steps: it sends nothing, but stores whom to remove, from which chat title and
// in which generation. member_removal_command later acts on exactly this record.
std::optional<std::string> prepare_member_removal(MemberEditor& e, const ChatInfo& info,
                                                  std::span<const ChatMember> members, std::int64_t own,
                                                  bool lock, const std::string& dialog_id,
                                                  std::uint64_t generation, std::int64_t user_id) {
  if (e.in_flight) return text_of(MembersError::InProgress);
  const MembersError m = validate_member_management(info, e.loaded, e.complete, lock);
  if (m != MembersError::Allowed) return text_of(m);
  if (!can_remove(info)) return text_of(MembersError::NoRight);
  auto it =
      std::find_if(members.begin(), members.end(), [&](const ChatMember& c) { return c.user_id == user_id; });
  if (it == members.end()) return text_of(MembersError::NotMember);
  const MemberRef target{it->name, it->user_id};
  const MembersError check =
      validate_member_removal(info, members, e.loaded, e.complete, own, target, info.title, lock);
  if (check != MembersError::Allowed) return text_of(check);
  leave_adding_clean(e);
  e.pending_removal = PendingMemberRemoval{dialog_id, target.name, target.user_id, info.title, generation};
  return std::nullopt;
}

MemberStep member_removal_command(MemberEditor& e, const ChatInfo& info, std::span<const ChatMember> members,
                                  std::int64_t own, bool lock, const std::string& dialog_id,
                                  std::uint64_t generation) {
  if (e.in_flight) return text_of(MembersError::InProgress);
  if (!e.pending_removal) return text_of(MembersError::NotConfirmed);
  // Taken out before the checks, so a confirmation serves once; after a refusal the removal has to
  // be prepared again.
  const PendingMemberRemoval pending = std::move(*e.pending_removal);
  e.pending_removal.reset();
  // The confirmation holds for one opening of one dialog: prepared in generation 4, it is refused
  // in generation 5.
  if (pending.dialog_id != dialog_id || pending.generation != generation) {
    return text_of(MembersError::ChangedSinceConfirmation);
  }
  const MemberRef target{pending.target_name, pending.target_user_id};
  // The name and title checked are those stored at preparation, not the present ones, so the rule
  // can compare what was confirmed with the chat as it is now.
  const MembersError check =
      validate_member_removal(info, members, e.loaded, e.complete, own, target, pending.title, lock);
  if (check != MembersError::Allowed) return text_of(check);
  // Additions and removals share this counter: an addition numbered 3 is followed by a removal
  // numbered 4.
  e.update_seq += 1;
  e.in_flight = MemberUpdateInFlight{pending.dialog_id, e.update_seq, generation, true};
  e.error.reset();
  return WorkerCommand{
      cmd::UpdateMembers{pending.dialog_id, {target}, pending.title, e.update_seq, generation, true}};
}

// in_flight stays, so the answer to an update already sent is still recognised after the editor
// closes.
void close_member_editor(MemberEditor& e) {
  leave_adding_clean(e);
  e.pending_removal.reset();
}

// Marks the member list as unknown, so the management checks are given false for both flags until
// revalidate_member_editor sets them again. The search text, the general error and an update in
// flight are kept.
void invalidate_member_editor(MemberEditor& e) {
  e.adding = false;
  e.searching = false;
  e.loaded = false;
  e.complete = false;
  e.candidates.clear();
  e.selection.clear();
  e.search_error.reset();
  e.pending_removal.reset();
}

// Drops everything, an update in flight included, but lets the numbers run on: after search 5 the
// next one is 6, so a late answer cannot pass for that of a new request.
void reset_member_editor(MemberEditor& e) {
  MemberEditor fresh;
  fresh.search_seq = e.search_seq;
  fresh.update_seq = e.update_seq;
  e = std::move(fresh);
}

// Applies fresh chat data to whatever the editor has open, an addition or a prepared removal, and
// withdraws what the rules no longer allow. An update in flight is not touched.
void revalidate_member_editor(MemberEditor& e, const ChatInfo& info, std::span<const ChatMember> members,
                              bool loaded, bool complete, std::int64_t own, bool lock,
                              const std::string& open_dialog_id, std::uint64_t generation) {
  e.loaded = loaded;
  e.complete = complete;
  // Without the full list nobody can tell who is a member, so neither mode may go on.
  if (!loaded || !complete) {
    leave_adding_mode(e);
    e.pending_removal.reset();
    return;
  }
  if (e.adding) {
    const MembersError m = validate_member_management(info, true, true, lock);
    if (m != MembersError::Allowed || !can_add(info)) {
      leave_adding_mode(e);
      // When m is Allowed, the branch was entered for lack of the right to add, hence NoRight.
      e.error = text_of(m != MembersError::Allowed ? m : MembersError::NoRight);
    } else if (own <= 0) {
      e.selection.clear();
    } else {
      // Only users who no longer qualify are dropped, such as one who has joined meanwhile; the
      // others stay selected.
      std::erase_if(e.selection, [&](const User& u) { return !selectable(u, info, members, own); });
    }
  }
  if (e.pending_removal) {
    const PendingMemberRemoval& p = *e.pending_removal;
    const MemberRef target{p.target_name, p.target_user_id};
    if (p.dialog_id != open_dialog_id || p.generation != generation ||
        validate_member_removal(info, members, true, true, own, target, p.title, lock) !=
            MembersError::Allowed) {
      // p refers into pending_removal, so the reset has to follow its last use.
      e.pending_removal.reset();
      e.error = text_of(MembersError::ChangedSinceConfirmation);
    }
  }
}

void apply_member_search(MemberEditor& e, ev::MemberSearchResults event, const std::string& open_dialog_id,
                         std::uint64_t generation) {
  // The number alone is not enough: the text may have changed without a new search, and the dialog
  // may have been left or reopened.
  if (event.request_id != e.search_seq || event.query != trim_white_space(e.search_text) ||
      event.dialog_id != open_dialog_id || event.generation != generation) {
    return;
  }
  e.searching = false;
  if (event.error) {
    e.search_error = std::move(event.error);
    e.candidates.clear();
  } else {
    e.search_error.reset();
    e.candidates = std::move(event.users);
  }
}

std::optional<ev::MembersChanged> take_member_update(MemberEditor& e, ev::MembersChanged event,
                                                     const std::string& open_dialog_id,
                                                     std::uint64_t generation) {
  if (!e.in_flight) return std::nullopt;
  const MemberUpdateInFlight& f = *e.in_flight;
  // All fields must agree with the update in flight and with the dialog open now. Otherwise the
  // event is ignored and in_flight stays, still waiting for its own answer.
  if (f.request_id != event.request_id || f.remove != event.remove || f.dialog_id != event.dialog_id ||
      f.generation != event.generation || open_dialog_id != event.dialog_id || generation != f.generation) {
    return std::nullopt;
  }
  // Frees the editor for the next update; f refers into in_flight and must not be used after this.
  e.in_flight.reset();
  return event;
}

}  // namespace qov
