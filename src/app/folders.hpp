#pragma once
// The portal's folder tabs and the pages of the selected folder.
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

bool has_folder_tab(const std::vector<FolderTab>& tabs, const std::string& code);
// No personal folder is selected any more and its editor is idle.
void clear_personal_folder_selection(App& app);
// Asks again for the selected portal folder's page; nothing for "all".
void reload_folder_page(App& app);

AppTask on_message(App& app, msg::SelectFolder m);
AppTask on_message(App& app, msg::NextFolderPage m);

AppTask on_event(App& app, ev::FoldersLoaded e);
AppTask on_event(App& app, ev::FolderPageLoaded e);

}  // namespace qov
