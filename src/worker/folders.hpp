#pragma once
// Portal folders, counters and folder pages. Arms of dispatch_worker_command; each posts what its command
// promises.
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

// Loads the folder list and posts FoldersLoaded; with `reload`, then reloads the selected folder's
// first page. Stores the `folders` timer only when the list loaded. Also the periodic folder step.
void refresh_folders(WorkerState& state, bool reload);

void handle_refresh_folders(WorkerState& state, const cmd::RefreshFolders& command);
void handle_choose_folder(WorkerState& state, const cmd::ChooseFolder& command);
void handle_load_next_folder_page(WorkerState& state, const cmd::LoadNextFolderPage& command);

}  // namespace qov
