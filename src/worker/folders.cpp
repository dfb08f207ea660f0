#include "worker/folders.hpp"

#include "util/log.hpp"

namespace qov {

void refresh_folders(WorkerState&, bool) {
  log::debug("worker", "папки: not handled yet");
}

void handle_refresh_folders(WorkerState&, const cmd::RefreshFolders&) {
  log::debug("worker", "RefreshFolders: not handled yet");
}

void handle_choose_folder(WorkerState&, const cmd::ChooseFolder&) {
  log::debug("worker", "ChooseFolder: not handled yet");
}

void handle_load_next_folder_page(WorkerState&, const cmd::LoadNextFolderPage&) {
  log::debug("worker", "LoadNextFolderPage: not handled yet");
}

}  // namespace qov
