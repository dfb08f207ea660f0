#pragma once
// The commands of the voice player thread, in the order the thread knows them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "media/playback_event.hpp"

namespace qov {

struct VoiceSeek {
  std::string dialog_id;
  std::uint64_t request_id = 0;
  std::int64_t file_id = 0;
  std::uint64_t position_ms = 0;
};
struct VoicePlay {
  VoicePlayRequest request;
  std::string url;  // where to download the file
  std::uint64_t request_id = 0;
  std::uint64_t generation = 0;
};
struct VoiceFail {
  VoicePlayRequest request;
  std::string message;
  std::uint64_t request_id = 0;
  std::uint64_t generation = 0;
};
struct VoicePause {
  std::string dialog_id;
};
struct VoiceResume {
  std::string dialog_id;
};
struct VoicePlayLocal {
  VoicePlayRequest request;
  std::string path;  // a local file, never deleted by the player
  std::uint64_t request_id = 0;
  std::uint64_t generation = 0;
};
struct VoiceStop {};
struct VoiceQuit {};

using VoiceCommand = std::variant<VoiceSeek, VoicePlay, VoiceFail, VoicePause, VoiceResume, VoicePlayLocal,
                                  VoiceStop, VoiceQuit>;

// Shared by the worker, the GUI and the player thread; starts at 1 and only grows. A command or a
// playback whose generation differs from it is void.
using VoiceGeneration = std::shared_ptr<std::atomic<std::uint64_t>>;

}  // namespace qov
