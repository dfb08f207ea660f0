/*
 * Carries out the voice commands on the worker thread: playing a message's audio, starting a
 * recording, sending it and listening to it before sending. Each handler first checks that its
 * dialog is still the open one, then works through the player, the recorder and the session held
 * in WorkerState. Player and recorder may be absent, so they are tested before use, and again
 * after a network call.
 */
#include "worker/voice.hpp"

#include <fmt/format.h>

#include <limits>

#include "api/message_methods.hpp"
#include "config/file_io.hpp"
#include "worker/attachment_file.hpp"
#include "worker/enter_dialog.hpp"
#include "worker/error_text.hpp"
#include "worker/periodic_sync.hpp"

namespace qov {

namespace {

// 25 × 1'048'576 bytes, so the refusal text, which divides by 1'048'576, shows 25; a file of
// exactly this size still passes.
inline constexpr std::uint64_t kMaxVoiceBytes = 26'214'400;
inline constexpr std::string_view kDialogMovedOnText = "Диалог уже сменился: запись не отправлена";
inline constexpr std::string_view kReadOnlyRecordingText = "Чат только для чтения: запись не отправлена";
inline constexpr std::string_view kRecorderGoneText = "поток записи недоступен";

// The user stopped or started something since asking: the player's generation moved on.
bool generation_moved(const WorkerState& state, const cmd::PlayVoice& c) {
  // Without the check flag a request never counts as outdated. Callers must have tested
  // voice_player already, since it is dereferenced below.
  if (!c.check) return false;
  auto now = state.voice_player->generation();
  // A player that reports no generation counts as unmoved, so the request goes on.
  return now && *now != c.expected_generation;
}

}  // namespace

// Id 5 becomes -5. Ids above the int64 maximum are clamped to it first, so neither the cast nor
// the negation can overflow.
std::int64_t recording_playback_key(std::uint64_t recording_id) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return -static_cast<std::int64_t>(std::min(recording_id, kMax));
}

void handle_play_voice(WorkerState& state, const cmd::PlayVoice& c) {
  const VoicePlayRequest& request = c.request;
  if (!state.voice_player || !is_open_dialog_current(state, request.dialog_id)) return;
  if (generation_moved(state, c)) return;
  if (!state.session) {
    state.voice_player->fail(request, std::string(kSignInRequiredText));
    return;
  }
  if (request.size > kMaxVoiceBytes) {
    state.voice_player->fail(request,
                             fmt::format("Аудио больше {} МБ (лимит R4/R8)", kMaxVoiceBytes / 1'048'576));
    return;
  }
  auto link = get_file_download_url(*state.session->client, request.file_id);
  // The link request takes time, so the dialog and the player are tested anew before either is
  // used.
  if (!is_open_dialog_current(state, request.dialog_id) || !state.voice_player) return;
  if (link) {
    // The expected generation travels on to the player here; the failure path below has to compare
    // it itself.
    state.voice_player->request_play(request, std::move(*link), c.check, c.expected_generation);
    return;
  }
  if (generation_moved(state, c)) return;
  state.voice_player->fail(request,
                           fmt::format("не удалось получить ссылку: {}", api_error_text(link.error())));
}

void handle_start_recording(WorkerState& state, const cmd::StartRecording& c) {
  if (!state.recorder || !state.session || state.read_only || !is_open_dialog_current(state, c.dialog_id))
    return;
  state.recorder->start(c.dialog_id);
}

void handle_send_recording(WorkerState& state, const cmd::SendRecording& c) {
  auto failed = [&](std::string text) {
    state.post(ev::VoiceSent{c.dialog_id, std::move(text), c.recording_id, false});
  };
  // The order of these tests decides which single reason the user sees when several apply.
  if (!state.session) return failed(std::string(kSignInRequiredText));
  if (!is_open_dialog_current(state, c.dialog_id)) return failed(std::string(kDialogMovedOnText));
  if (state.read_only) return failed(std::string(kReadOnlyRecordingText));
  if (!state.recorder) return failed(std::string(kRecorderGoneText));
  auto saved = state.recorder->prepare_send(c.recording_id, c.dialog_id);
  if (!saved) return failed(std::move(saved.error()));

  auto file = inspect_attachment_file(path_from_utf8(saved->path));
  // Once prepare_send has succeeded, both a failed inspection and a failed upload end up in
  // `sent`, so finish_send below hears of either outcome.
  std::expected<void, std::string> sent;
  if (file) {
    // The recorder's file name replaces the one inspection gave.
    file->name = saved->file_name;
    sent = upload_picked_file(state, c.dialog_id, *file, std::nullopt);
  } else {
    sent = std::unexpected(std::move(file.error()));
  }
  // The recorder keeps a recording that failed to go out, for another try.
  if (state.recorder) state.recorder->finish_send(c.recording_id, sent.has_value());
  if (!sent) return failed(std::move(sent.error()));

  state.post(ev::VoiceSent{c.dialog_id, std::nullopt, c.recording_id, true});
  // Zeroed before the sync call so that it sees the reset timers; they stay reset even if another
  // dialog is open and no sync runs here.
  state.timers.chat_list = 0;
  state.timers.new_messages = 0;
  state.timers.window = 0;
  if (state.open_dialog && *state.open_dialog == c.dialog_id) run_periodic_sync(state);
}

void handle_listen_recording(WorkerState& state, const cmd::ListenRecording& c) {
  if (!state.recorder || !state.voice_player || !state.session || !is_open_dialog_current(state, c.dialog_id))
    return;
  auto saved = state.recorder->prepare_listen(c.recording_id, c.dialog_id);
  if (!saved) return;
  // The negative playback key stands where a message file has its file id, which keeps the two
  // from being confused.
  VoicePlayRequest request{saved->duration_ms, c.dialog_id, saved->file_name,
                           recording_playback_key(c.recording_id), saved->size_bytes};
  state.voice_player->play_local(std::move(request), saved->path);
}

}  // namespace qov
