#include "app/voice_controls.hpp"

namespace qov {

AppTask on_message(App&, msg::VoicePlay) {
  return {};
}
AppTask on_message(App&, msg::VoicePause) {
  return {};
}
AppTask on_message(App&, msg::VoiceSeek) {
  return {};
}
AppTask on_message(App&, msg::VoiceResume) {
  return {};
}
AppTask on_message(App&, msg::VoiceStop) {
  return {};
}
AppTask on_message(App&, msg::RecordStart) {
  return {};
}
AppTask on_message(App&, msg::RecordStop) {
  return {};
}
AppTask on_message(App&, msg::RecordDiscard) {
  return {};
}
AppTask on_message(App&, msg::RecordSend) {
  return {};
}
AppTask on_message(App&, msg::RecordListen) {
  return {};
}

AppTask on_event(App&, ev::PlaybackEvent) {
  return {};
}
AppTask on_event(App&, ev::RecordingEvent) {
  return {};
}
AppTask on_event(App&, ev::VoiceSent) {
  return {};
}

}  // namespace qov
