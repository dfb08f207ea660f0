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
#include <thread>
#include <vector>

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
  // The downloads still running are given up at once, silent or trickling transfers too: their part
  // files go, none gets a final name, and every thread has ended when this returns.
  ~FileDownloads();
  FileDownloads(const FileDownloads&) = delete;
  FileDownloads& operator=(const FileDownloads&) = delete;

  void start(FileSaveRequest request);
  // Removes, on a thread of its own, the .part files a crash or a kill left in `folder`.
  void sweep_part_files(std::filesystem::path folder);

 private:
  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> threads_;  // joined at the end; those that ended are joined as others start
};

// The handle, once the .part files a crash or a kill left in `folder` are removed (on a thread of
// their own: a large downloads folder never holds the worker's start).
std::shared_ptr<FileDownloads> start_file_downloads(HttpAgentOptions options,
                                                    std::shared_ptr<WorkerEventSink> sink,
                                                    std::filesystem::path folder);

}  // namespace qov
