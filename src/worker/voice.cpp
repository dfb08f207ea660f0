#include "worker/voice.hpp"

#include "util/log.hpp"

namespace qov {

void handle_play_voice(WorkerState&, const cmd::PlayVoice&) {
  log::debug("worker", "PlayVoice: not handled yet");
}

void handle_start_recording(WorkerState&, const cmd::StartRecording&) {
  log::debug("worker", "StartRecording: not handled yet");
}

void handle_send_recording(WorkerState&, const cmd::SendRecording&) {
  log::debug("worker", "SendRecording: not handled yet");
}

void handle_listen_recording(WorkerState&, const cmd::ListenRecording&) {
  log::debug("worker", "ListenRecording: not handled yet");
}

}  // namespace qov
