/*
 * Stores the channels to the player and recorder threads and sends commands through them. Each
 * slot has its own mutex, so player calls do not wait on recorder calls. Except for seek, commands
 * copy the slot under its lock and send after releasing it. An empty slot makes a command do
 * nothing, and send results are discarded.
 */
#include "media/media_controls.hpp"

#include <utility>

namespace qov {

void shared_player_set(MediaControls& controls, Sender<VoiceCommand> sender, VoiceGeneration generation) {
  // Declared outside the locked block so that the replaced slot is destroyed after the mutex is
  // released, not under it.
  std::optional<PlayerSlot> old;
  {
    std::lock_guard lock(controls.player_mutex);
    old = std::exchange(controls.player, PlayerSlot{std::move(sender), std::move(generation)});
  }
}

std::optional<std::uint64_t> shared_player_generation(MediaControls& controls) {
  std::lock_guard lock(controls.player_mutex);
  // An empty slot and a null generation both read as none; dereferencing either would be
  // undefined.
  if (!controls.player || !controls.player->generation) return std::nullopt;
  return controls.player->generation->load();
}

namespace {

// The copy outlives the lock: if another slot is stored meanwhile, the command still goes to the
// earlier player.
std::optional<PlayerSlot> clone_player(MediaControls& controls) {
  std::lock_guard lock(controls.player_mutex);
  return controls.player;
}

std::optional<Sender<RecorderCommand>> clone_recorder(MediaControls& controls) {
  std::lock_guard lock(controls.recorder_mutex);
  return controls.recorder;
}

}  // namespace

void shared_player_stop(MediaControls& controls) {
  auto slot = clone_player(controls);
  if (!slot) return;
  // The bump comes first: every request and playback older than this call is void at once, even
  // while Stop still waits in the queue.
  if (slot->generation) slot->generation->fetch_add(1);
  (void)slot->sender.send(VoiceStop{});
}

void shared_player_pause(MediaControls& controls, std::string_view dialog_id) {
  if (auto slot = clone_player(controls)) (void)slot->sender.send(VoicePause{std::string(dialog_id)});
}

void shared_player_resume(MediaControls& controls, std::string_view dialog_id) {
  if (auto slot = clone_player(controls)) (void)slot->sender.send(VoiceResume{std::string(dialog_id)});
}

void shared_player_seek(MediaControls& controls, SeekTarget target) {
  // The send happens under the lock, so the slot cannot be replaced between the check and the
  // send.
  std::lock_guard lock(controls.player_mutex);
  if (!controls.player) return;
  (void)controls.player->sender.send(
      VoiceSeek{std::move(target.dialog_id), target.request_id, target.file_id, target.position_ms});
}

void shared_recorder_set(MediaControls& controls, Sender<RecorderCommand> sender) {
  std::optional<Sender<RecorderCommand>> old;
  {
    std::lock_guard lock(controls.recorder_mutex);
    old = std::exchange(controls.recorder, std::move(sender));
  }
}

void shared_recorder_stop(MediaControls& controls) {
  if (auto sender = clone_recorder(controls)) (void)sender->send(RecorderStop{});
}

void shared_recorder_cancel(MediaControls& controls) {
  if (auto sender = clone_recorder(controls)) (void)sender->send(RecorderCancel{});
}

}  // namespace qov
