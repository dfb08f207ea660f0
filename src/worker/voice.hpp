#pragma once
// Voice playback and recording commands. Arms of dispatch_worker_command; each posts what its command
// promises.
#include <cstdint>

#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

// Local recordings play under negative keys, message files under their non-negative file ids.
std::int64_t recording_playback_key(std::uint64_t recording_id);

void handle_play_voice(WorkerState& state, const cmd::PlayVoice& command);
void handle_start_recording(WorkerState& state, const cmd::StartRecording& command);
void handle_send_recording(WorkerState& state, const cmd::SendRecording& command);
void handle_listen_recording(WorkerState& state, const cmd::ListenRecording& command);

}  // namespace qov
