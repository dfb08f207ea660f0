#pragma once
// Whether the description of a chat may be changed: only by the owner of a plain group who holds
// the manageUi permission, and only once the information was confirmed by a load with members.
// Pure; shared by the application, the worker's re-check and the description editor screen.
#include <cstdint>
#include <string_view>

#include "chat_info/chat_info.hpp"

namespace qov {

// One byte: 0..11 refuse, 255 allows. check_description_edit produces 0..9; 10 is the editor's,
// 11 the worker's.
enum class DescriptionError : std::uint8_t {
  LockMode = 0,
  SignInRequired = 1,
  ChatNotOpen = 2,
  PersonalDialog = 3,
  NotPlainGroup = 4,
  ReadOnly = 5,
  Archived = 6,
  InfoNotConfirmed = 7,
  NotOwner = 8,
  NoManageUiRight = 9,
  SaveInProgress = 10,
  AlreadyDone = 11,
  Allowed = 255,
};

// The fixed text of a refusal; empty for Allowed.
std::string_view description_error_text(DescriptionError code);

// "manageUi" (else "manage_ui") names the lowest role allowed; unlike the member rights a missing
// entry or an empty map allows nobody.
bool has_manage_ui_right(const ChatInfo& info);

DescriptionError check_description_edit(const ChatInfo& info, std::int64_t own_user_id, bool confirmed,
                                        bool lock);

}  // namespace qov
