/*
 * Decides whether a chat description may be edited and supplies the message for each refusal. The
 * check walks from general conditions to specific rights and returns the first that fails, so the
 * order of the tests settles which reason the user sees. The permission lookup comes last and
 * works on the merged ChatInfo.
 */
#include "chat_info/description_rules.hpp"

#include "chat_info/member_rules.hpp"
#include "chat_info/rule_text.hpp"
#include "util/unicode.hpp"

namespace qov {

using rule_text::ascii_iequals;
using rule_text::trimmed_iequals;

std::string_view description_error_text(DescriptionError code) {
  switch (code) {
    case DescriptionError::LockMode:
      return "Режим --lock-dialog: описание недоступно";
    case DescriptionError::SignInRequired:
      return "Требуется вход";
    case DescriptionError::ChatNotOpen:
      return "Чат уже не открыт";
    case DescriptionError::PersonalDialog:
      return "Личный диалог: описание недоступно";
    case DescriptionError::NotPlainGroup:
      return "Описание доступно только для обычной группы";
    case DescriptionError::ReadOnly:
      return "Чат только для чтения: описание недоступно";
    case DescriptionError::Archived:
      return "Архивный чат: описание недоступно";
    case DescriptionError::InfoNotConfirmed:
      return "Информация о чате ещё не подтверждена";
    case DescriptionError::NotOwner:
      return "Изменять описание может только владелец группы";
    case DescriptionError::NoManageUiRight:
      return "Нет подтверждённого права manageUi";
    case DescriptionError::SaveInProgress:
      return "Сохранение описания уже выполняется";
    case DescriptionError::AlreadyDone:
      return "Операция уже выполнена или выполняется";
    case DescriptionError::Allowed:
      return "";
  }
  // Reached only by a value outside the enumerators. With no default case, compilers can warn when
  // a new code lacks a text.
  return "";
}

// Unlike the posting check, an own or required role without a rank refuses instead of counting as
// a plain member.
bool has_manage_ui_right(const ChatInfo& info) {
  const auto own = role_rank(info.role);
  if (!own || info.permissions.empty()) return false;
  auto it = info.permissions.find("manageUi");
  if (it == info.permissions.end()) it = info.permissions.find("manage_ui");
  if (it == info.permissions.end()) return false;
  const auto required = role_rank(it->second);
  // The test for a negative rank keeps "none" closed: an owner would otherwise pass as 3 >= -1.
  // With "manager" required, an owner passes as 3 >= 2.
  return required && *required >= 0 && *own >= *required;
}

DescriptionError check_description_edit(const ChatInfo& info, std::int64_t own_user_id, bool confirmed,
                                        bool lock) {
  if (lock) return DescriptionError::LockMode;
  if (own_user_id < 1) return DescriptionError::SignInRequired;
  if (is_blank(info.dialog_id) || info.chat_id == 0) return DescriptionError::ChatNotOpen;
  // build_chat_info folds only the exact spelling "private" into "user", so the portal type and
  // kind are compared again here, ignoring case.
  if (ascii_iequals(info.kind, "user") || ascii_iequals(info.portal_type, "private") ||
      ascii_iequals(info.kind, "private")) {
    return DescriptionError::PersonalDialog;
  }
  if (!is_group_chat(info)) return DescriptionError::NotPlainGroup;
  if (!trimmed_iequals(info.kind, "chat") || !trimmed_iequals(info.portal_type, "chat")) {
    return DescriptionError::NotPlainGroup;
  }
  if (info.read_only) return DescriptionError::ReadOnly;
  if (info.archived) return DescriptionError::Archived;
  if (!confirmed) return DescriptionError::InfoNotConfirmed;
  // Both the owner id and the role must agree. An unknown owner is stored as 0 and cannot match,
  // since ids below 1 were refused above.
  if (own_user_id != info.owner_id) return DescriptionError::NotOwner;
  if (!trimmed_iequals(info.role, "owner")) return DescriptionError::NotOwner;
  if (!has_manage_ui_right(info)) return DescriptionError::NoManageUiRight;
  return DescriptionError::Allowed;
}

}  // namespace qov
