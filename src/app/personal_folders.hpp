#pragma once
// The user's own chat folders: selection, the editor panel and its chat picker. The rules the
// sidebar reads (`selected_personal_folder`, `chat_matches_query`, `contains_string`) are in
// app/rules.hpp.
#include "app/app.hpp"
#include "app/rules.hpp"
#include "app/ui_message.hpp"

namespace qov {

// The editor panel's inputs, which take the keyboard when they appear.
inline constexpr const char* kPersonalFolderNameKey = "personal-folder-name";
inline constexpr const char* kPersonalFolderPickerKey = "personal-folder-picker";

AppTask on_message(App& app, msg::PersonalFolders m);

AppTask on_event(App& app, ev::PersonalFoldersLoaded e);
AppTask on_event(App& app, ev::PersonalFoldersSaved e);

// Applies a worker reply: a new list, or the error text as the notice with the panel opened.
void apply_personal_folders(App& app, PersonalFoldersResult result);

}  // namespace qov
