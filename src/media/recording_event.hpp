#pragma once
// What the recorder reports and what it hands out for sending or listening.
#include <cstdint>
#include <string>
#include <variant>

namespace qov {

struct SavedRecording {
  std::string key;        // the dialog id the recording was started for
  std::string path;       // full path of the WAV file
  std::string file_name;  // "audio-recording-{seq}.wav"
  std::uint64_t seq = 0;
  std::uint64_t duration_ms = 0;
  std::uint64_t size_bytes = 0;  // sample bytes + 44
  bool limited = false;          // stopped by the duration or size limit
  friend bool operator==(const SavedRecording&, const SavedRecording&) = default;
};

struct RecordingProgress {
  std::uint64_t elapsed_ms = 0;
  std::uint64_t max_ms = 0;
  friend bool operator==(const RecordingProgress&, const RecordingProgress&) = default;
};
struct RecordingSaved {
  std::string file_name;
  std::uint64_t duration_ms = 0;
  std::uint64_t size_bytes = 0;
  bool limited = false;
  friend bool operator==(const RecordingSaved&, const RecordingSaved&) = default;
};
struct RecordingCancelled {
  friend bool operator==(const RecordingCancelled&, const RecordingCancelled&) = default;
};
struct RecordingFailed {
  std::string message;
  friend bool operator==(const RecordingFailed&, const RecordingFailed&) = default;
};

// In declaration order: Progress, Saved, Cancelled, Failed.
using RecordingEventKind =
    std::variant<RecordingProgress, RecordingSaved, RecordingCancelled, RecordingFailed>;

struct RecordingEvent {
  std::string key;
  RecordingEventKind kind;
  std::uint64_t seq = 0;
  friend bool operator==(const RecordingEvent&, const RecordingEvent&) = default;
};

}  // namespace qov
