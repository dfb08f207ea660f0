#pragma once
// Voice playback and recording commands. Arms of dispatch_worker_command; each posts what its command
// promises.
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

void handle_play_voice(WorkerState& state, const cmd::PlayVoice& command);
void handle_start_recording(WorkerState& state, const cmd::StartRecording& command);
void handle_send_recording(WorkerState& state, const cmd::SendRecording& command);
void handle_listen_recording(WorkerState& state, const cmd::ListenRecording& command);

}  // namespace qov
