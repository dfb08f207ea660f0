#include "worker/files.hpp"

#include "util/log.hpp"

namespace qov {

void handle_upload_files(WorkerState&, const cmd::UploadFiles&) {
  log::debug("worker", "UploadFiles: not handled yet");
}

void handle_download_file(WorkerState&, const cmd::DownloadFile&) {
  log::debug("worker", "DownloadFile: not handled yet");
}

}  // namespace qov
