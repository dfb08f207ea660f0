#pragma once
// Voice playback and recording controls of the open dialog. The rules the screens read (`can_seek`,
// `can_record`) are in app/rules.hpp.
#include <cstdint>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/rules.hpp"
#include "app/ui_message.hpp"

namespace qov {

AppTask on_message(App& app, msg::VoicePlay m);
AppTask on_message(App& app, msg::VoicePause m);
AppTask on_message(App& app, msg::VoiceSeek m);
AppTask on_message(App& app, msg::VoiceResume m);
AppTask on_message(App& app, msg::VoiceStop m);
AppTask on_message(App& app, msg::RecordStart m);
AppTask on_message(App& app, msg::RecordStop m);
AppTask on_message(App& app, msg::RecordDiscard m);
AppTask on_message(App& app, msg::RecordSend m);
AppTask on_message(App& app, msg::RecordListen m);

AppTask on_event(App& app, ev::PlaybackEvent e);
AppTask on_event(App& app, ev::RecordingEvent e);
AppTask on_event(App& app, ev::VoiceSent e);

// The playback key of a recording's local playback: -(its id), capped to stay representable.
std::int64_t local_playback_key(std::uint64_t recording_id);
// Stops the shown playback when it is the local playback of that recording.
void stop_local_playback(App& app, std::uint64_t recording_id);
// Drops the current recording and cancels the recorder; `error` becomes the error line.
void discard_recording(App& app, std::optional<std::string> error);
// Stops the player and the recorder and forgets the playback, the recording and a voice note being sent:
// what leaving a dialog or the session does to voice.
void stop_voice_media(App& app);

}  // namespace qov
