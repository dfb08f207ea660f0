#pragma once
// The first-frame record: the microseconds from process start to the first view call, written once
// to the marker file named by `--marker` / `QOV_MARKER`, for start-up timing.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace qov {

class FirstFrameRecord {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // Set-once: a second store is dropped and returns false.
  bool store_process_start(Instant start);
  bool store_marker_path(std::filesystem::path path);

  // Called on every view call; only the first call with a marker path set writes, and a write failure
  // is ignored (no retry). Returns true when this call wrote the record.
  bool on_view(Instant now = std::chrono::steady_clock::now());

 private:
  std::mutex mutex_;
  std::optional<Instant> process_start_;
  std::optional<std::filesystem::path> marker_path_;
  std::atomic<bool> marker_set_{false};
  std::atomic<bool> written_{false};
};

// The process-wide record main and the application view share.
FirstFrameRecord& first_frame_record();

// Whole microseconds of a span; a negative span counts as zero.
std::uint64_t whole_microseconds(std::chrono::steady_clock::duration span);

}  // namespace qov
