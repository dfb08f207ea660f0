/*
 * Wraps new widget values in the UiMessage alternatives that the application handles. The plain
 * functions can be passed directly as input or editor handlers. The personal-folder ones return
 * closures instead, because their messages also need data from the moment the input was built.
 */
#include "views/input_messages.hpp"

#include <utility>

namespace qov::views {

UiMessage chat_filter_changed(std::string text) {
  return msg::ChatFilterChanged{std::move(text)};
}
UiMessage composer_action(ui::EditorAction action) {
  return msg::ComposerAction{std::move(action)};
}
UiMessage new_chat_query_changed(std::string text) {
  return msg::NewChatQueryChanged{std::move(text)};
}
UiMessage new_chat_title_changed(std::string text) {
  return msg::NewChatTitleChanged{std::move(text)};
}
UiMessage forward_filter_changed(std::string text) {
  return msg::ForwardFilterChanged{std::move(text)};
}
UiMessage forward_search_changed(std::string text) {
  return msg::ForwardSearchChanged{std::move(text)};
}
UiMessage chat_search_changed(std::string text) {
  return msg::ChatSearchChanged{std::move(text)};
}
UiMessage rename_changed(std::string text) {
  return msg::RenameChanged{std::move(text)};
}
UiMessage members_search_changed(std::string text) {
  return msg::MembersSearchChanged{std::move(text)};
}
UiMessage description_action(ui::EditorAction action) {
  return msg::DescriptionAction{std::move(action)};
}

// The stamp is fixed when the input is built, so text typed later still carries the session and
// user of that moment, even if the current ones have changed since.
std::function<UiMessage(std::string)> personal_folder_name_changed(PersonalFolderStamp stamp) {
  return [stamp = std::move(stamp)](std::string text) -> UiMessage {
    return msg::PersonalFolders{pf_action::NameChanged{std::move(text)}, stamp.session_uuid, stamp.user_id};
  };
}

std::function<UiMessage(std::string)> personal_folder_picker_changed(std::string picker_token,
                                                                     PersonalFolderStamp stamp) {
  return [token = std::move(picker_token), stamp = std::move(stamp)](std::string text) -> UiMessage {
    // Only the text is moved. The token and the stamp stay in the closure, since it runs again for
    // the next change and must send the same values.
    return msg::PersonalFolders{pf_action::PickerQueryChanged{std::move(text), token}, stamp.session_uuid,
                                stamp.user_id};
  };
}

}  // namespace qov::views
