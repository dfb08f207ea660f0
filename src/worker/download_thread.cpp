#include "worker/download_thread.hpp"

#include <atomic>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "config/file_io.hpp"
#include "transport/abandon.hpp"
#include "transport/download.hpp"
#include "transport/http_transport.hpp"
#include "util/thread.hpp"
#include "worker/downloads.hpp"
#include "worker/file_io.hpp"

namespace qov {

namespace fs = std::filesystem;

namespace {

inline constexpr std::uint32_t kSaveRedirects = 3;
inline constexpr std::string_view kStoppedText = "загрузка прервана";

}  // namespace

struct FileDownloads::Shared {
  HttpAgentOptions options;
  std::shared_ptr<WorkerEventSink> sink;

  std::mutex mu;
  std::deque<FileSaveRequest> queue;
  std::size_t running = 0;
  std::set<fs::path> parts;         // of the downloads in progress
  std::set<std::thread::id> ended;  // threads past their last step, not yet joined
  std::atomic<bool> stopped = false;

  void post_failure(std::int64_t file_id, std::string text) const {
    post_worker_event(sink, ev::DownloadResult{std::nullopt, std::move(text), file_id, false});
  }

  std::expected<fs::path, std::string> save(const FileSaveRequest& request) {
    std::error_code ec;
    fs::create_directories(request.folder, ec);  // a failure shows in the create below
    auto part = PartFile::create(request.folder);
    if (!part) return std::unexpected(std::move(part.error()));
    {
      std::lock_guard lock(mu);
      if (stopped) return std::unexpected(std::string(kStoppedText));
      parts.insert(part->path());
    }
    struct Forget {
      Shared& shared;
      fs::path path;
      ~Forget() {
        std::lock_guard lock(shared.mu);
        shared.parts.erase(path);
      }
    } forget{*this, part->path()};

    DownloadPolicy policy;
    policy.is_trusted = [portal = request.portal_url](const Url& candidate) {
      return is_trusted_download_host(candidate, portal);
    };
    // A file someone posted is saved whatever its size: it goes to disk, never whole into memory.
    policy.body_limit = std::numeric_limits<std::uint64_t>::max();
    policy.redirect_limit = kSaveRedirects;
    HttpTransport transport(false, options);
    auto got = download_to_file(transport, request.url, policy,
                                [&](std::string_view chunk) -> std::expected<void, std::string> {
                                  if (stopped) return std::unexpected(std::string(kStoppedText));
                                  return part->write(chunk);
                                });
    if (!got) return std::unexpected(download_failure_text(got.error()));
    if (auto flushed = part->flush(); !flushed)
      return std::unexpected(
          format_download_error(DownloadError::failed(DownloadError::Kind::Write, flushed.error())));
    // The final name is given under the lock, so a shutdown either comes first (and nothing is
    // named) or after the file is complete.
    std::lock_guard lock(mu);
    if (stopped) return std::unexpected(std::string(kStoppedText));
    return publish_download(*part, request.folder, request.safe_name);
  }

  void run() {
    // A transfer in flight, however silent or slow its server, is given up as soon as the client closes.
    const AbandonWhen give_up([this] { return stopped.load(); });
    for (;;) {
      FileSaveRequest request;
      {
        std::lock_guard lock(mu);
        if (queue.empty() || stopped) {
          --running;
          ended.insert(std::this_thread::get_id());
          return;
        }
        request = std::move(queue.front());
        queue.pop_front();
      }
      auto saved = save(request);
      if (stopped) continue;  // the client is closing: nobody reads the result
      if (saved)
        post_worker_event(sink,
                          ev::DownloadResult{path_to_utf8(*saved), std::nullopt, request.file_id, true});
      else
        post_failure(request.file_id, std::move(saved.error()));
    }
  }
};

FileDownloads::FileDownloads(HttpAgentOptions options, std::shared_ptr<WorkerEventSink> sink)
    : shared_(std::make_shared<Shared>()) {
  shared_->options = std::move(options);
  shared_->sink = std::move(sink);
}

FileDownloads::~FileDownloads() {
  {
    std::lock_guard lock(shared_->mu);
    shared_->stopped = true;
    shared_->queue.clear();
    // The names go at once; each writer closes its file as its transfer ends.
    std::error_code ec;
    for (const fs::path& part : shared_->parts) fs::remove(part, ec);
  }
  for (std::thread& t : threads_) t.join();
}

void FileDownloads::start(FileSaveRequest request) {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(shared_->mu);
    shared_->queue.push_back(std::move(request));
    std::erase_if(threads_, [&](std::thread& t) {
      if (!shared_->ended.erase(t.get_id())) return false;
      finished.push_back(std::move(t));
      return true;
    });
    if (shared_->running < kParallelDownloads) {
      ++shared_->running;
      threads_.push_back(spawn_named(
          "qov-download", [shared = shared_] { shared->run(); }, "spawn qov-download"));
    }
  }
  for (std::thread& t : finished) t.join();  // past their last step: each ends at once
}

void FileDownloads::sweep_part_files(fs::path folder) {
  threads_.push_back(spawn_named(
      "qov-download",
      [shared = shared_, folder = std::move(folder)] {
        remove_abandoned_part_files(folder, [&] { return shared->stopped.load(); });
      },
      "spawn qov-download"));
}

std::shared_ptr<FileDownloads> start_file_downloads(HttpAgentOptions options,
                                                    std::shared_ptr<WorkerEventSink> sink, fs::path folder) {
  auto downloads = std::make_shared<FileDownloads>(std::move(options), std::move(sink));
  downloads->sweep_part_files(std::move(folder));
  return downloads;
}

}  // namespace qov
