#pragma once
// File upload and download. Arms of dispatch_worker_command; each posts what its command promises.
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

void handle_upload_files(WorkerState& state, const cmd::UploadFiles& command);
void handle_download_file(WorkerState& state, const cmd::DownloadFile& command);

}  // namespace qov
