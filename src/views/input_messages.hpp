#pragma once
// The functions that turn an input's, an editor's or a slider's new value into its UiMessage, one per
// widget; each moves the value into the message.
#include <functional>
#include <string>

#include "app/personal_folders_state.hpp"
#include "app/ui_message.hpp"
#include "ui/editor_content.hpp"

namespace qov::views {

UiMessage chat_filter_changed(std::string text);        // sidebar chat search
UiMessage composer_action(ui::EditorAction action);     // composer editor
UiMessage new_chat_query_changed(std::string text);     // new-chat dialog, employee search
UiMessage new_chat_title_changed(std::string text);     // new-chat dialog, group title
UiMessage forward_filter_changed(std::string text);     // forward dialog, chat filter
UiMessage forward_search_changed(std::string text);     // forward dialog, employee search
UiMessage chat_search_changed(std::string text);        // in-chat search
UiMessage rename_changed(std::string text);             // chat rename
UiMessage members_search_changed(std::string text);     // members view, employee search
UiMessage description_action(ui::EditorAction action);  // description editor

// Personal-folder inputs carry what was current when the input was built.
std::function<UiMessage(std::string)> personal_folder_name_changed(PersonalFolderStamp stamp);
std::function<UiMessage(std::string)> personal_folder_picker_changed(std::string picker_token,
                                                                     PersonalFolderStamp stamp);

}  // namespace qov::views
