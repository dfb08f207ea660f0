#pragma once
// Media handles for tests of the worker's voice commands:
//
//   auto player = std::make_shared<PlayerProbe>(dir);          // a real VoicePlayer, no thread
//   h.state().voice_player = player->port();                    // the worker now drives it
//   player->generation->fetch_add(1);                           // the GUI pressed stop
//   auto sent = player->take();                                 // VoiceCommand values, in order
//
// The player handle is the real one (request ids, the shared atomic generation, its compare and
// swap); only thread qov-voice is missing, so the commands stay in a channel the test reads.
// ScriptedRecorder answers PrepareSend / PrepareListen with what the test set and logs every call.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/voice_command.hpp"
#include "util/channel.hpp"
#include "worker/media_ports.hpp"

namespace qov::test {

struct PlayerProbe {
  explicit PlayerProbe(const std::filesystem::path& base);
  // The handle over the probe's channel and generation; call once.
  std::unique_ptr<VoicePort> port();
  std::vector<VoiceCommand> take();

  VoiceGeneration generation;
  std::filesystem::path base;
  std::optional<Sender<VoiceCommand>> sender;
  Receiver<VoiceCommand> receiver;
};

struct RecorderScript {
  std::mutex mu;
  std::vector<std::string> calls;  // "start chat5", "cancel", "prepare_send 7 chat5", "finish 7 ok"
  std::expected<SavedRecording, std::string> send_reply = std::unexpected(std::string("нет записи"));
  std::expected<SavedRecording, std::string> listen_reply = std::unexpected(std::string("нет записи"));
  std::vector<std::string> take();
};

std::unique_ptr<RecorderPort> scripted_recorder(std::shared_ptr<RecorderScript> script);

}  // namespace qov::test
