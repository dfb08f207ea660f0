#pragma once
// "Скачать" beside the worker: threads qov-download fetch saved files with transports of their own,
// so sends, switches and polling go on while a file comes in, and several files may come at once.
// Each file is written under a part name in the downloads folder and gets its final name only when
// complete. The worker asks the portal for the link and hands everything else over here; the
// result arrives as the worker's DownloadResult event.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "transport/http_agent.hpp"
#include "worker/event_sink.hpp"

namespace qov {

struct FileSaveRequest {
  std::int64_t file_id = 0;
  std::string url;         // the portal's link for the file
  std::string portal_url;  // trust: the portal's own host, or both under the service's domain
  std::filesystem::path folder;
  std::string safe_name;
};

// At most this many files come in at once; more wait for a free thread in the order asked.
inline constexpr std::size_t kParallelDownloads = 4;

class FileDownloads {
 public:
  struct Shared;
  FileDownloads(HttpAgentOptions options, std::shared_ptr<WorkerEventSink> sink);
  // The downloads still running stop: their part files go and none gets a final name. Nothing
  // waits for a thread that is held in a silent transfer; it ends at its next chunk or stall.
  ~FileDownloads();
  FileDownloads(const FileDownloads&) = delete;
  FileDownloads& operator=(const FileDownloads&) = delete;

  void start(FileSaveRequest request);

 private:
  std::shared_ptr<Shared> shared_;
};

// The handle, once the .part files a crash or a kill left in `folder` are removed (on a thread of
// their own: a large downloads folder never holds the worker's start).
std::shared_ptr<FileDownloads> start_file_downloads(HttpAgentOptions options,
                                                    std::shared_ptr<WorkerEventSink> sink,
                                                    std::filesystem::path folder);

}  // namespace qov
