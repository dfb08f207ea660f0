#pragma once
// Thread qov-voice: one current playback at most, driven through one PlaybackBackend, reported as
// PlaybackEvent values. Stale work is recognised by the shared generation counter, never by locks.
// The state is a class of its own so that tests drive it turn by turn without a thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/playback_backend.hpp"
#include "media/playback_event.hpp"
#include "media/voice_command.hpp"
#include "media/voice_fetch.hpp"
#include "util/channel.hpp"
#include "util/clock.hpp"

namespace qov {

inline constexpr std::uint64_t kVoiceSizeLimit = 26'214'400;
inline constexpr std::chrono::milliseconds kVoiceTurn{100};
inline constexpr std::chrono::milliseconds kVoiceReportInterval{250};
inline constexpr std::chrono::milliseconds kVoiceStartGrace{1500};

struct VoiceThreadContext {
  std::filesystem::path session_folder;
  std::function<void(PlaybackEvent)> on_event;
  PlaybackBackendFactory backend_factory;
  VoiceFetcher fetcher;
  VoiceGeneration generation;
  const Clock* clock = &system_clock();
};

class VoiceThread {
 public:
  explicit VoiceThread(VoiceThreadContext context);
  ~VoiceThread();
  VoiceThread(const VoiceThread&) = delete;
  VoiceThread& operator=(const VoiceThread&) = delete;

  enum class After { Poll, NextTurn, Quit };
  After handle(VoiceCommand command);
  void poll();
  bool has_playback() const { return playback_.has_value(); }

 private:
  struct Playback {
    VoicePlayRequest request;
    std::filesystem::path path;
    bool owns_file = false;
    std::unique_ptr<PlaybackBackend> backend;
    std::uint64_t request_id = 0;
    std::uint64_t generation = 0;
    std::uint64_t duration_ms = 0;
    std::uint64_t last_position_ms = 0;
    std::chrono::steady_clock::time_point last_report;
    std::chrono::steady_clock::time_point opened;
    bool has_played = false;
    PlaybackState state = PlaybackState::Playing;
  };

  bool current(std::uint64_t generation) const;
  void report(const VoicePlayRequest& request, std::uint64_t request_id, PlaybackState state,
              std::uint64_t position_ms, std::uint64_t duration_ms, std::optional<std::string> error = {});
  void emit_voice_error(const VoicePlayRequest& request, std::uint64_t request_id, std::string message);
  void close_playback();
  void finish_playback(std::string message);
  void end_playback(PlaybackState state, std::uint64_t position_ms, std::optional<std::string> error);

  void play(VoicePlay command);
  void play_local(VoicePlayLocal command);
  // Opens and starts the file; none when the request failed or went stale on the way (then the
  // backend is gone and an owned file deleted).
  std::unique_ptr<PlaybackBackend> open_and_start(const VoicePlayRequest& request, std::uint64_t request_id,
                                                  std::uint64_t generation, const std::filesystem::path& path,
                                                  bool owns_file, std::uint64_t& opened_duration);
  void store(VoicePlayRequest request, std::filesystem::path path, bool owns_file,
             std::unique_ptr<PlaybackBackend> backend, std::uint64_t request_id, std::uint64_t generation,
             std::uint64_t duration_ms);
  void pause_or_resume(const std::string& dialog_id, bool pause);
  void seek(VoiceSeek command);
  void stop();

  VoiceThreadContext ctx_;
  std::optional<Playback> playback_;
};

// The body of thread qov-voice: until Quit or until every sender is gone.
void voice_thread_main(Receiver<VoiceCommand> commands, VoiceThreadContext context);

}  // namespace qov
