#pragma once
// Voice playback and recording controls of the open dialog.
#include "app/app.hpp"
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

}  // namespace qov
