#pragma once
// What the voice player is asked to play and what it reports back; shared by the player thread,
// the worker that starts playbacks and the application state that shows them.
#include <cstdint>
#include <optional>
#include <string>

namespace qov {

struct VoicePlayRequest {
  std::optional<std::uint64_t> duration_ms;  // known beforehand
  std::string dialog_id;
  std::string file_name;
  std::int64_t file_id = 0;  // a recording plays under -(its sequence number)
  std::uint64_t size = 0;    // as announced
  friend bool operator==(const VoicePlayRequest&, const VoicePlayRequest&) = default;
};

enum class PlaybackState : std::uint8_t { Preparing = 0, Playing = 1, Paused = 2, Ended = 3, Failed = 4 };

struct PlaybackEvent {
  std::string dialog_id;
  std::string file_name;
  std::optional<std::string> error;  // Failed reports and failed seeks only
  std::uint64_t request_id = 0;
  std::int64_t file_id = 0;
  std::uint64_t position_ms = 0;
  std::uint64_t duration_ms = 0;  // 0: unknown
  PlaybackState state = PlaybackState::Preparing;
  friend bool operator==(const PlaybackEvent&, const PlaybackEvent&) = default;
};

// Built by the GUI from its last PlaybackEvent.
struct SeekTarget {
  std::string dialog_id;
  std::uint64_t request_id = 0;
  std::int64_t file_id = 0;
  std::uint64_t position_ms = 0;
  friend bool operator==(const SeekTarget&, const SeekTarget&) = default;
};

}  // namespace qov
