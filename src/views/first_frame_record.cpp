/*
 * Measures the time to the first view call and writes it as decimal digits to the marker file. The
 * mutex guards the start and the path, and two atomic flags let later calls return without taking
 * it.
 */
#include "views/first_frame_record.hpp"

#include <cstdio>
#include <string>

namespace qov {

std::uint64_t whole_microseconds(std::chrono::steady_clock::duration span) {
  if (span.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(span).count());
}

bool FirstFrameRecord::store_process_start(Instant start) {
  std::lock_guard lock(mutex_);
  if (process_start_) return false;
  process_start_ = start;
  return true;
}

bool FirstFrameRecord::store_marker_path(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  if (marker_path_) return false;
  marker_path_ = std::move(path);
  // Raised only after the path is stored, so a view call that sees the flag can dereference the
  // path.
  marker_set_.store(true);
  return true;
}

bool FirstFrameRecord::on_view(Instant now) {
  // Without a marker path the flag stays untouched, so a hot view call costs one atomic load.
  if (!marker_set_.load()) return false;
  // The exchange lets exactly one caller through, even when several arrive together.
  if (written_.exchange(true)) return false;
  std::filesystem::path path;
  std::optional<Instant> start;
  {
    std::lock_guard lock(mutex_);
    path = *marker_path_;
    start = process_start_;
  }
  // Without a stored process start the record is "0".
  const std::string digits = std::to_string(start ? whole_microseconds(now - *start) : 0);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(digits.data(), 1, digits.size(), f);
    std::fclose(f);
  }
  return true;
}

FirstFrameRecord& first_frame_record() {
  static FirstFrameRecord record;
  return record;
}

}  // namespace qov
