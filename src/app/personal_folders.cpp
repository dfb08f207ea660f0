#include "app/personal_folders.hpp"

namespace qov {

AppTask on_message(App&, msg::PersonalFolders) {
  return {};
}

AppTask on_event(App&, ev::PersonalFoldersLoaded) {
  return {};
}
AppTask on_event(App&, ev::PersonalFoldersSaved) {
  return {};
}

}  // namespace qov
