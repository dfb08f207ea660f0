#pragma once
// The portal's folder tabs and the pages of the selected folder.
#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

AppTask on_message(App& app, msg::SelectFolder m);
AppTask on_message(App& app, msg::NextFolderPage m);

AppTask on_event(App& app, ev::FoldersLoaded e);
AppTask on_event(App& app, ev::FolderPageLoaded e);

}  // namespace qov
