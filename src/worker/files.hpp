#pragma once
// File upload and download. Arms of dispatch_worker_command; each posts what its command promises.
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

void handle_upload_files(WorkerState& state, const cmd::UploadFiles& command);
// Saves at once; a preview is only queued, for run_queued_preview.
void handle_download_file(WorkerState& state, const cmd::DownloadFile& command);
// Makes the oldest queued preview; false when none was queued. Decoding an image can take a good
// part of a second, so the worker loop calls this only when no command is waiting.
bool run_queued_preview(WorkerState& state);

}  // namespace qov
