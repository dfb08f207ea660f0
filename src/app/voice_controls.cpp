// Voice controls. Sections:
//   1. the rules
//   2. playback actions and the player's reports
//   3. recording actions and the recorder's reports
#include "app/voice_controls.hpp"

#include <limits>

#include "app/commands.hpp"

namespace qov {

namespace {

// With no open dialog nothing matches, so the handlers below that check through this drop requests
// and reports for a dialog the user has since left.
bool open_dialog_is(const App& app, const std::string& dialog_id) {
  return app.open_dialog_id && *app.open_dialog_id == dialog_id;
}

bool recording_saved(const App& app) {
  return app.recording && std::holds_alternative<RecordingSaved>(app.recording->kind);
}

}  // namespace

// ---- 1. the rules ----

bool can_record(const App& app) {
  if (!app.own_user) return false;
  return !app.chat_info || (!app.chat_info->read_only && app.chat_info->can_post);
}

// A saved recording that is still unsent also blocks a new one; it has to be sent or discarded
// first.
bool can_start_recording(const App& app) {
  return can_record(app) && !app.edit_target && !app.recording && !app.voice_sending && app.open_dialog_id;
}

// The request id must match as well as the file: a seek aimed at an earlier playback of the same
// file must not move the current one. A zero duration leaves no range to seek in.
bool can_seek(const std::optional<PlaybackEvent>& playback, const SeekTarget& target) {
  if (!playback || playback->duration_ms == 0) return false;
  if (playback->state != PlaybackState::Playing && playback->state != PlaybackState::Paused) return false;
  return playback->request_id == target.request_id && playback->dialog_id == target.dialog_id &&
         playback->file_id == target.file_id;
}

// Id 7 gives -7. The cap comes before the cast, so the largest ids all give -INT64_MAX and the
// negation cannot overflow. The playback failure text relies on the negative sign to recognise a
// recording.
std::int64_t local_playback_key(std::uint64_t recording_id) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return -static_cast<std::int64_t>(recording_id > kMax ? kMax : recording_id);
}

void stop_local_playback(App& app, std::uint64_t recording_id) {
  // Playback of any other file goes on untouched. The reset leaves `playback_sequence` alone,
  // which lets the playback handler reject late reports of the stopped request.
  if (!app.playback || app.playback->file_id != local_playback_key(recording_id)) return;
  app.playback.reset();
  if (app.media_controls) app.media_controls->player_stop();
}

void stop_voice_media(App& app) {
  if (app.media_controls) {
    app.media_controls->player_stop();
    app.media_controls->recorder_cancel();
  }
  app.playback.reset();
  app.recording.reset();
  app.voice_sending = false;
}

void discard_recording(App& app, std::optional<std::string> error) {
  if (app.recording) {
    // Needs the recording's `seq`, so it has to run before the reset.
    stop_local_playback(app, app.recording->seq);
    app.recording.reset();
  }
  app.voice_sending = false;
  // Called even when no recording is shown, as in the time between RecordStart and the recorder's
  // first report.
  if (app.media_controls) app.media_controls->recorder_cancel();
  if (error) app.error_line = std::move(error);
}

// ---- 2. playback ----

AppTask on_message(App& app, msg::VoicePlay m) {
  if (!open_dialog_is(app, m.request.dialog_id)) return {};
  // Absence is passed on as its own flag, because the 0 filled in for it could also be a real
  // generation.
  const std::optional<std::uint64_t> g =
      app.media_controls ? app.media_controls->player_generation() : std::nullopt;
  // The display follows the player's reports; a command the worker cannot take is just lost.
  send_command(app, cmd::PlayVoice{std::move(m.request), g.has_value(), g.value_or(0)});
  return {};
}

AppTask on_message(App& app, msg::VoicePause) {
  if (app.open_dialog_id && app.media_controls) app.media_controls->player_pause(*app.open_dialog_id);
  return {};
}

AppTask on_message(App& app, msg::VoiceResume) {
  if (app.open_dialog_id && app.media_controls) app.media_controls->player_resume(*app.open_dialog_id);
  return {};
}

AppTask on_message(App& app, msg::VoiceSeek m) {
  if (!open_dialog_is(app, m.target.dialog_id) || !can_seek(app.playback, m.target)) return {};
  if (app.media_controls) app.media_controls->player_seek(m.target);
  return {};
}

AppTask on_message(App& app, msg::VoiceStop) {
  app.playback.reset();
  if (app.media_controls) app.media_controls->player_stop();
  return {};
}

AppTask on_event(App& app, ev::PlaybackEvent e) {
  if (!open_dialog_is(app, e.dialog_id)) return {};
  // Reports of a request that already ended (stopped, closed, failed) are late; drop them.
  if (e.request_id < app.playback_sequence) return {};
  // An equal id with no playback means this request was already stopped or finished here. With the
  // sequence at 5 and nothing shown, reports 4 and 5 are dropped and 6 is taken; while 5 is shown,
  // its further reports pass.
  if (e.request_id == app.playback_sequence && !app.playback) return {};
  // Set before the switch so that a request whose first report is Ended or Failed also counts as
  // finished, and its later reports are dropped.
  app.playback_sequence = e.request_id;
  switch (e.state) {
    case PlaybackState::Ended:
      app.playback.reset();
      return {};
    case PlaybackState::Failed: {
      const char* what = e.file_id < 0 ? "Аудиозапись" : "Голосовое";
      app.error_line = std::string(what) + ": " + e.error.value_or("не удалось воспроизвести аудио");
      app.playback.reset();
      return {};
    }
    default:
      // An error in a state other than Failed is shown but does not end the playback. It is read
      // before `e` is moved from.
      if (e.error) app.error_line = *e.error;
      app.playback = std::move(e);
      return {};
  }
}

// ---- 3. recording ----

AppTask on_message(App& app, msg::RecordStart) {
  if (!can_start_recording(app)) return {};
  app.error_line.reset();
  // The recording appears with the recorder's first report.
  send_command(app, cmd::StartRecording{*app.open_dialog_id});
  return {};
}

AppTask on_message(App& app, msg::RecordStop) {
  // Only a recording in progress can be stopped. The state is not changed here; it follows the
  // recorder's next report.
  if (app.recording && std::holds_alternative<RecordingProgress>(app.recording->kind) && app.media_controls) {
    app.media_controls->recorder_stop();
  }
  return {};
}

AppTask on_message(App& app, msg::RecordDiscard) {
  discard_recording(app, std::nullopt);
  return {};
}

AppTask on_message(App& app, msg::RecordSend) {
  // The right to post is checked again, since it may have changed after the recording began.
  if (!app.recording || !can_record(app) || app.voice_sending || !app.open_dialog_id) return {};
  if (app.recording->key != *app.open_dialog_id || !recording_saved(app)) return {};
  const std::uint64_t id = app.recording->seq;
  stop_local_playback(app, id);
  // Blocks a second send, listening and a new recording until a result or a recorder report clears
  // it. The recording itself is kept, so a failed send can be repeated.
  app.voice_sending = true;
  app.error_line.reset();
  send_command(app, cmd::SendRecording{app.recording->key, id});
  return {};
}

AppTask on_message(App& app, msg::RecordListen) {
  if (!app.recording || app.voice_sending || !app.open_dialog_id) return {};
  if (app.recording->key != *app.open_dialog_id || !recording_saved(app)) return {};
  const std::uint64_t id = app.recording->seq;
  // The same action toggles: if this recording is already the current playback, even paused, it
  // stops instead of starting again.
  if (app.playback && app.playback->file_id == local_playback_key(id)) {
    stop_local_playback(app, id);
    return {};
  }
  send_command(app, cmd::ListenRecording{app.recording->key, id});
  return {};
}

AppTask on_event(App& app, ev::RecordingEvent e) {
  // An equal number passes, because one recording reports more than once: with the sequence at 3,
  // a report numbered 2 is dropped while 3 and 4 are taken.
  if (!open_dialog_is(app, e.key) || e.seq < app.recording_sequence) return {};
  app.recording_sequence = e.seq;
  if (std::holds_alternative<RecordingProgress>(e.kind)) {
    app.recording = std::move(e);
  } else if (std::holds_alternative<RecordingSaved>(e.kind)) {
    app.voice_sending = false;
    app.recording = std::move(e);
  } else if (const auto* f = std::get_if<RecordingFailed>(&e.kind)) {
    app.recording.reset();
    app.voice_sending = false;
    app.error_line = "Запись: " + f->message;
  } else {
    // Any remaining kind ends the recording without an error text.
    app.recording.reset();
    app.voice_sending = false;
  }
  return {};
}

AppTask on_event(App& app, ev::VoiceSent e) {
  // The id check keeps the result of an earlier recording from clearing or failing the one shown
  // now.
  if (!open_dialog_is(app, e.dialog_id) || !app.recording || app.recording->seq != e.recording_id) return {};
  app.voice_sending = false;
  if (e.success) {
    stop_local_playback(app, e.recording_id);
    app.recording.reset();
    app.info_line = "Аудиозапись WAV PCM отправлена одним обычным аудиовложением";
    // The prefix must stay the same as in the failure branch below: it lets a successful retry
    // remove its own earlier error while leaving unrelated errors on screen.
    if (app.error_line && app.error_line->starts_with("Не удалось отправить аудиозапись"))
      app.error_line.reset();
  } else {
    app.error_line = "Не удалось отправить аудиозапись: " + e.error.value_or("");
  }
  return {};
}

}  // namespace qov
