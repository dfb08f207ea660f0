#include "app/folders.hpp"

namespace qov {

AppTask on_message(App&, msg::SelectFolder) {
  return {};
}
AppTask on_message(App&, msg::NextFolderPage) {
  return {};
}

AppTask on_event(App&, ev::FoldersLoaded) {
  return {};
}
AppTask on_event(App&, ev::FolderPageLoaded) {
  return {};
}

}  // namespace qov
