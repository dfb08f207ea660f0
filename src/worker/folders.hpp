#pragma once
// Portal folders, counters and folder pages. Arms of dispatch_worker_command; each posts what its command
// promises.
#include <expected>
#include <optional>

#include "api/counters.hpp"
#include "api/worker_error.hpp"
#include "util/clock.hpp"
#include "worker/folder_records.hpp"
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

// The folder list with fresh counters, its tabs and the selection; also rewrites "folders_cache".
std::expected<FolderList, WorkerError> load_folders(WorkerSession& session, const Clock& clock);
// The stored list alone, without the portal; none for any problem.
std::optional<FolderList> load_cached_folders(WorkerSession& session);
// Unless forced, counters stored at most 60 000 ms ago are reused; fresh ones are stored.
std::expected<Counters, WorkerError> load_counters(WorkerSession& session, bool forced, const Clock& clock);

// Loads the folder list and posts FoldersLoaded; with `reload`, then reloads the selected folder's
// first page. Stores the `folders` timer only when the list loaded. Also the periodic folder step.
void refresh_folders(WorkerState& state, bool reload);

void handle_refresh_folders(WorkerState& state, const cmd::RefreshFolders& command);
void handle_choose_folder(WorkerState& state, const cmd::ChooseFolder& command);
void handle_load_next_folder_page(WorkerState& state, const cmd::LoadNextFolderPage& command);

}  // namespace qov
