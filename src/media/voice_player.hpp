#pragma once
// The voice player handle the worker owns: starts thread qov-voice, hands out request ids and
// generations, and on release stops the thread and removes this process's working folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "media/playback_backend.hpp"
#include "media/playback_event.hpp"
#include "media/session_folders.hpp"
#include "media/voice_command.hpp"
#include "media/voice_fetch.hpp"
#include "util/channel.hpp"

namespace qov {

using PlaybackCallback = std::function<void(PlaybackEvent)>;

inline constexpr std::string_view kVoiceTmpFolder = "voice-tmp";

class VoicePlayer {
 public:
  VoicePlayer(Sender<VoiceCommand> sender, WorkingFolders folders, VoiceGeneration generation,
              std::thread thread);
  VoicePlayer(VoicePlayer&& other) noexcept;  // the moved-from handle shuts nothing down
  VoicePlayer& operator=(VoicePlayer&&) = delete;
  VoicePlayer(const VoicePlayer&) = delete;
  ~VoicePlayer();  // player_shutdown

  const Sender<VoiceCommand>& sender() const { return sender_; }
  const VoiceGeneration& generation() const { return generation_; }
  std::uint64_t last_request_id() const { return request_counter_; }
  std::uint64_t next_request_id() { return ++request_counter_; }
  const std::filesystem::path& tmp_folder() const { return folders_.tmp; }
  const std::filesystem::path& session_folder() const { return folders_.session; }

  friend void player_shutdown(VoicePlayer& player);

 private:
  Sender<VoiceCommand> sender_;
  WorkingFolders folders_;
  VoiceGeneration generation_;
  std::uint64_t request_counter_ = 0;
  std::optional<std::thread> thread_;
};

// The client's player: fetch_voice_file with the portal URL and the platform's backend.
VoicePlayer start_voice_player(const std::filesystem::path& base_folder, std::string portal_url,
                               PlaybackCallback on_event);
VoicePlayer start_voice_player_thread(const std::filesystem::path& base_folder, PlaybackCallback on_event,
                                      PlaybackBackendFactory backend_factory, VoiceFetcher fetcher);

// A new play request; with `check`, only while the generation is still `expected_generation`.
// None when the request was dropped (a stop or a newer play came first).
std::optional<std::uint64_t> player_request_play(VoicePlayer& player, VoicePlayRequest request,
                                                 std::string url, bool check,
                                                 std::uint64_t expected_generation);
// Voids every earlier request and playback and stops what plays.
void player_stop(VoicePlayer& player);
// The worker's own Fail and PlayLocal: next request id, generation + 1, send. Return the request id.
std::uint64_t player_fail(VoicePlayer& player, VoicePlayRequest request, std::string message);
std::uint64_t player_play_local(VoicePlayer& player, VoicePlayRequest request, std::string path);
// Stop, Quit, join, remove the session folder (and voice-tmp when empty). Also run by the destructor;
// a second call does nothing.
void player_shutdown(VoicePlayer& player);

}  // namespace qov
