#pragma once
// The one record through which the GUI thread reaches the voice player and the recorder directly.
// Main creates it empty and shares it (std::shared_ptr) with the worker and the GUI; the worker fills
// the two slots when it starts the threads. Slots hold senders, never threads: a send to a thread
// that has ended fails silently.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "media/playback_event.hpp"
#include "media/recorder_command.hpp"
#include "media/voice_command.hpp"
#include "util/channel.hpp"

namespace qov {

struct PlayerSlot {
  Sender<VoiceCommand> sender;
  VoiceGeneration generation;
};

struct MediaControls {
  std::mutex player_mutex;
  std::optional<PlayerSlot> player;
  std::mutex recorder_mutex;
  std::optional<Sender<RecorderCommand>> recorder;
};

// Worker, once after start_voice_player.
void shared_player_set(MediaControls& controls, Sender<VoiceCommand> sender, VoiceGeneration generation);
// The generation to hand with a play request; none before a player was stored.
std::optional<std::uint64_t> shared_player_generation(MediaControls& controls);
// Voids every earlier request and playback at once (the generation moves before Stop is queued).
void shared_player_stop(MediaControls& controls);
void shared_player_pause(MediaControls& controls, std::string_view dialog_id);
void shared_player_resume(MediaControls& controls, std::string_view dialog_id);
void shared_player_seek(MediaControls& controls, SeekTarget target);

// Worker, once after start_recorder.
void shared_recorder_set(MediaControls& controls, Sender<RecorderCommand> sender);
void shared_recorder_stop(MediaControls& controls);
void shared_recorder_cancel(MediaControls& controls);

}  // namespace qov
