#pragma once
// The user's own chat folders: selection, the editor panel and its chat picker.
#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

AppTask on_message(App& app, msg::PersonalFolders m);

AppTask on_event(App& app, ev::PersonalFoldersLoaded e);
AppTask on_event(App& app, ev::PersonalFoldersSaved e);

}  // namespace qov
