/*
 * Decides whether a member change is allowed and reports the first reason against it. Addition and
 * removal both start with validate_member_management, which judges the chat and the state of its
 * list, then check the user's right through has_chat_right and role_rank, and finally look at the
 * people concerned. No state is kept between calls, so the answer is only as fresh as the info and
 * list passed in. The order of checks decides which refusal the user sees.
 */
#include "chat_info/member_rules.hpp"

#include <set>

#include "chat_info/rule_text.hpp"
#include "util/unicode.hpp"

namespace qov {

namespace rule_text {

// Only `text` is trimmed, so `lower_word` must come without surrounding white space.
bool trimmed_iequals(std::string_view text, std::string_view lower_word) {
  return ascii_iequals(trim_white_space(text), lower_word);
}

}  // namespace rule_text

namespace {

using rule_text::ascii_iequals;
using rule_text::trimmed_iequals;

// The rank has_chat_right demands when the permission map says nothing about an action.
constexpr std::int32_t kOwnerRank = 3;

// Compares untrimmed and does not look for a portal_type of "user". Such dialogs go on to
// is_group_chat, which refuses them as NotGroup instead of PersonalDialog.
bool is_personal_as_stored(const ChatInfo& info) {
  return ascii_iequals(info.kind, "user") || ascii_iequals(info.portal_type, "private") ||
         ascii_iequals(info.kind, "private");
}

// Returns the first match as a pointer into the caller's list, valid only while that list is
// unchanged, or null when the id is absent.
const ChatMember* find_member(std::span<const ChatMember> members, std::int64_t user_id) {
  for (const ChatMember& m : members) {
    if (m.user_id == user_id) return &m;
  }
  return nullptr;
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a code added
// without a text. The last return covers byte values that match no enumerator.
std::string_view members_error_text(MembersError code) {
  switch (code) {
    case MembersError::LockMode:
      return "Режим --lock-dialog: управление участниками недоступно";
    case MembersError::SignInRequired:
      return "Требуется вход";
    case MembersError::ChatNotOpen:
      return "Чат уже не открыт";
    case MembersError::PersonalDialog:
      return "Личный диалог: управление участниками недоступно";
    case MembersError::NotGroup:
      return "Это не групповой чат";
    case MembersError::ReadOnly:
      return "Чат только для чтения: управление участниками недоступно";
    case MembersError::Archived:
      return "Архивный чат: управление участниками недоступно";
    case MembersError::MembersNotLoaded:
      return "Список участников не загружен";
    case MembersError::MembersIncomplete:
      return "Список участников неполный: управление недоступно";
    case MembersError::NoRight:
      return "Недостаточно прав для управления участниками";
    case MembersError::EmptySelection:
      return "Выберите хотя бы одного сотрудника";
    case MembersError::InvalidMember:
      return "Некорректный участник";
    case MembersError::DuplicateMember:
      return "Участник выбран дважды";
    case MembersError::SelfTarget:
      return "Нельзя добавить или исключить себя";
    case MembersError::OwnerProtected:
      return "Владелец группы защищён";
    case MembersError::AlreadyMember:
      return "Пользователь уже в группе";
    case MembersError::NotMember:
      return "Пользователь не является участником группы";
    case MembersError::ChangedSinceConfirmation:
      return "Состав или название группы изменились; подтвердите действие заново";
    case MembersError::NotConfirmed:
      return "Нет подтверждения исключения";
    case MembersError::InProgress:
      return "Операция уже выполняется";
    case MembersError::AlreadyDone:
      return "Операция уже выполнена или выполняется";
    case MembersError::Allowed:
      return "";
  }
  return "";
}

// "none" ranks below "guest" instead of being unknown, so has_chat_right can tell a permission
// closed to everyone from one open to guests.
std::optional<std::int32_t> role_rank(std::string_view role) {
  const std::string_view r = trim_white_space(role);
  if (ascii_iequals(r, "none")) return -1;
  if (ascii_iequals(r, "guest")) return 0;
  if (ascii_iequals(r, "member")) return 1;
  if (ascii_iequals(r, "manager")) return 2;
  if (ascii_iequals(r, "owner") || ascii_iequals(r, "admin")) return kOwnerRank;
  return std::nullopt;
}

bool is_group_chat(const ChatInfo& info) {
  // With a blank dialog id this test is skipped and the types alone decide.
  if (!is_blank(info.dialog_id) && info.chat_id == 0) return false;
  if (trimmed_iequals(info.kind, "private") || trimmed_iequals(info.kind, "user")) return false;
  if (trimmed_iequals(info.portal_type, "user") || trimmed_iequals(info.portal_type, "private")) {
    return false;
  }
  // One given type is enough, as long as neither names a personal dialog.
  return !is_blank(info.kind) || !is_blank(info.portal_type);
}

// A smaller or equal required rank grants the right: a "manager" (2) passes a permission of
// "member" (1) but fails one of "owner" (3). A permission of "none" (-1) or with an unknown role
// refuses everyone, the owner included.
bool has_chat_right(const ChatInfo& info, std::string_view name, std::string_view second_name) {
  const auto own = role_rank(info.role);
  if (!own) return false;
  if (info.permissions.empty()) return *own >= kOwnerRank;
  auto it = info.permissions.find(std::string(name));
  // The second spelling is tried only when the first is absent. An entry under the first name
  // decides even if its role is unknown.
  if (it == info.permissions.end()) it = info.permissions.find(std::string(second_name));
  if (it == info.permissions.end()) return *own >= kOwnerRank;
  const auto required = role_rank(it->second);
  return required && *required >= 0 && *own >= *required;
}

// The lock comes first and hides every other reason. The list state comes last, so a chat that can
// never be managed is reported as such even before its members have loaded.
MembersError validate_member_management(const ChatInfo& info, bool loaded, bool complete, bool lock) {
  if (lock) return MembersError::LockMode;
  if (is_blank(info.dialog_id) || info.chat_id == 0) return MembersError::ChatNotOpen;
  if (is_personal_as_stored(info)) return MembersError::PersonalDialog;
  if (!is_group_chat(info)) return MembersError::NotGroup;
  if (info.read_only) return MembersError::ReadOnly;
  if (info.archived) return MembersError::Archived;
  if (!loaded) return MembersError::MembersNotLoaded;
  if (!complete) return MembersError::MembersIncomplete;
  return MembersError::Allowed;
}

// One bad entry refuses the whole selection, and the first one in order gives the reason. The
// members must be the full list, since AlreadyMember is found only by searching it.
MembersError validate_member_addition(const ChatInfo& info, std::span<const ChatMember> members, bool loaded,
                                      bool complete, std::int64_t own_user_id,
                                      std::span<const MemberRef> refs, bool lock) {
  if (auto e = validate_member_management(info, loaded, complete, lock); e != MembersError::Allowed) {
    return e;
  }
  if (!has_chat_right(info, "manageUsersAdd", "manage_users_add")) return MembersError::NoRight;
  if (own_user_id < 1) return MembersError::SignInRequired;
  if (refs.empty()) return MembersError::EmptySelection;
  std::set<std::int64_t> seen;
  for (const MemberRef& ref : refs) {
    if (ref.user_id < 1) return MembersError::InvalidMember;
    if (ref.user_id == own_user_id) return MembersError::SelfTarget;
    // Tested before membership, so picking the owner gives OwnerProtected and not AlreadyMember.
    // An unknown owner (0) matches nobody, as ids below 1 were refused above.
    if (ref.user_id == info.owner_id) return MembersError::OwnerProtected;
    // insert reports false for an id already in the set, so for the ids 7, 9, 7 the third entry is
    // the duplicate.
    if (!seen.insert(ref.user_id).second) return MembersError::DuplicateMember;
    if (find_member(members, ref.user_id)) return MembersError::AlreadyMember;
  }
  return MembersError::Allowed;
}

// Besides the right, this checks that the target is still the person the user confirmed, because
// the title, the name or the list may have changed since the question was shown.
MembersError validate_member_removal(const ChatInfo& info, std::span<const ChatMember> members, bool loaded,
                                     bool complete, std::int64_t own_user_id, const MemberRef& target,
                                     std::string_view confirmed_title, bool lock) {
  if (auto e = validate_member_management(info, loaded, complete, lock); e != MembersError::Allowed) {
    return e;
  }
  if (!has_chat_right(info, "manageUsersDelete", "manage_users_delete")) return MembersError::NoRight;
  if (own_user_id < 1) return MembersError::SignInRequired;
  if (target.user_id < 1) return MembersError::InvalidMember;
  if (target.user_id == own_user_id) return MembersError::SelfTarget;
  if (target.user_id == info.owner_id) return MembersError::OwnerProtected;
  if (members.empty()) return MembersError::NotMember;
  // Protects an owner known only by role, for instance when owner_id is 0. The whole list is
  // scanned because it may hold a user twice, and find_member would see only the first entry.
  for (const ChatMember& m : members) {
    if (m.user_id == target.user_id && ascii_iequals(m.role, "owner")) return MembersError::OwnerProtected;
  }
  const ChatMember* member = find_member(members, target.user_id);
  if (!member) return MembersError::NotMember;
  // Trimmed but case-sensitive: "Sales " still matches "Sales", while "sales" asks for a new
  // confirmation.
  if (trim_white_space(info.title) != trim_white_space(confirmed_title)) {
    return MembersError::ChangedSinceConfirmation;
  }
  if (trim_white_space(member->name) != trim_white_space(target.name)) {
    return MembersError::ChangedSinceConfirmation;
  }
  return MembersError::Allowed;
}

}  // namespace qov
