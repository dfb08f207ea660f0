/*
 * Feeds voice messages and playback or recorder reports into an ActionsHarness and checks the App
 * state, the commands sent and the stop, seek and cancel calls recorded by the media. A report
 * carries a request or sequence number, and the tests show that one from a stopped request or an
 * older recording is dropped. The two halves meet in the local playback key, which ties a playback
 * to a saved recording.
 */
#include <gtest/gtest.h>

#include "actions_fixture.hpp"
#include "app/voice_controls.hpp"

namespace qov {
namespace {

using testing::ActionsHarness;

// The key also tells the kind of source: the tests pass a message file's id such as 55, or a
// negative number or local_playback_key() for a recording.
PlaybackEvent playback(std::uint64_t request, std::int64_t key, PlaybackState state,
                       std::uint64_t duration = 0, std::optional<std::string> error = std::nullopt) {
  PlaybackEvent e;
  e.dialog_id = "chat3";
  e.file_name = "voice.m4a";
  e.request_id = request;
  e.file_id = key;
  e.duration_ms = duration;
  e.state = state;
  e.error = std::move(error);
  return e;
}

RecordingEvent saved(std::uint64_t seq, std::string dialog = "chat3") {
  return RecordingEvent{std::move(dialog), RecordingSaved{"audio-recording-1.wav", 3000, 288044, false}, seq};
}

TEST(Playback, StopWhileOpeningIgnoresTheLatePlayingReport) {
  ActionsHarness h;
  // The media's generation at the press has to come back in the command's expected_generation.
  h.media->generation = 4;
  h.step(msg::VoicePlay{VoicePlayRequest{std::nullopt, "chat3", "voice.m4a", 55, 1000}});
  const auto plays = h.commands->of<cmd::PlayVoice>();
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_TRUE(plays[0].check);
  EXPECT_EQ(plays[0].expected_generation, 4u);

  h.event(playback(1, 55, PlaybackState::Preparing));
  ASSERT_TRUE(h.app->playback);
  // Counted from here, since earlier steps may have stopped the media already.
  const int stops = h.media->stops;
  h.step(msg::VoiceStop{});
  EXPECT_FALSE(h.app->playback);
  EXPECT_EQ(h.media->stops, stops + 1);
  h.event(playback(1, 55, PlaybackState::Playing, 9000));
  EXPECT_FALSE(h.app->playback) << "a report of the stopped request came back";
  h.event(playback(2, 55, PlaybackState::Playing, 9000));
  EXPECT_TRUE(h.app->playback) << "a newer request is shown";
}

TEST(Playback, FailureNamesARecordingOrAMessageFile) {
  ActionsHarness h;
  // The sign of the key picks the prefix: -3 is named as a recording, 55 as a message's voice
  // file. Without an error text a general one is used.
  h.event(playback(1, -3, PlaybackState::Failed, 0, "нет устройства"));
  EXPECT_EQ(h.error(), "Аудиозапись: нет устройства");
  h.event(playback(2, 55, PlaybackState::Failed));
  EXPECT_EQ(h.error(), "Голосовое: не удалось воспроизвести аудио");
  EXPECT_FALSE(h.app->playback);
}

TEST(Playback, SeekGoesOutOnlyForAPlayingOrPausedPlaybackWithADuration) {
  ActionsHarness h;
  const SeekTarget target{"chat3", 1, 55, 4000};
  h.event(playback(1, 55, PlaybackState::Preparing, 9000));
  h.step(msg::VoiceSeek{target});
  // Playing but with duration 0: there is no length to place the position 4000 in, so the seek is
  // still held back.
  h.event(playback(1, 55, PlaybackState::Playing, 0));
  h.step(msg::VoiceSeek{target});
  EXPECT_TRUE(h.media->seeks.empty()) << "opening, or no duration yet";
  h.event(playback(1, 55, PlaybackState::Paused, 9000));
  h.step(msg::VoiceSeek{SeekTarget{"chat3", 1, 56, 4000}});
  EXPECT_TRUE(h.media->seeks.empty()) << "another file";
  h.step(msg::VoiceSeek{target});
  ASSERT_EQ(h.media->seeks.size(), 1u);
  EXPECT_EQ(h.media->seeks[0], target);
}

TEST(Recording, StartIsRefusedWhileEditingOrInAReadOnlyChat) {
  ActionsHarness h;
  h.step(msg::StartEdit{"s-1", 7, 101});
  ASSERT_TRUE(h.app->edit_target);
  h.step(msg::RecordStart{});
  EXPECT_EQ(h.commands->count<cmd::StartRecording>(), 0u) << "while editing";
  h.step(msg::CancelEdit{});

  // The read-only flag is tested on its own here, after CancelEdit, so the refusal cannot come
  // from the edit.
  h.app->chat_info = ChatInfo{};
  h.app->chat_info->dialog_id = "chat3";
  h.app->chat_info->read_only = true;
  h.step(msg::RecordStart{});
  EXPECT_EQ(h.commands->count<cmd::StartRecording>(), 0u) << "read-only chat";

  h.app->chat_info->read_only = false;
  h.app->chat_info->can_post = true;
  h.step(msg::RecordStart{});
  EXPECT_EQ(h.commands->of<cmd::StartRecording>(), std::vector<cmd::StartRecording>{{"chat3"}});
}

TEST(Recording, ListenTwiceStopsTheLocalPlaybackInsteadOfStartingAnother) {
  ActionsHarness h;
  h.event(saved(5));
  h.step(msg::RecordListen{});
  ASSERT_EQ(h.commands->count<cmd::ListenRecording>(), 1u);
  // local_playback_key(5) marks this playback as the recording with seq 5, which is how the second
  // press knows to stop it.
  h.event(playback(1, local_playback_key(5), PlaybackState::Playing, 3000));
  const int stops = h.media->stops;
  h.step(msg::RecordListen{});
  EXPECT_EQ(h.commands->count<cmd::ListenRecording>(), 1u);
  EXPECT_FALSE(h.app->playback);
  EXPECT_EQ(h.media->stops, stops + 1);
}

TEST(Recording, SendResultAfterASwitchIsIgnoredAndASuccessClearsTheOldSendError) {
  ActionsHarness h;
  h.event(saved(5));
  h.step(msg::RecordSend{});
  EXPECT_TRUE(h.app->voice_sending);
  h.event(ev::VoiceSent{"chat3", "сервер занят", 5, false});
  EXPECT_EQ(h.error(), "Не удалось отправить аудиозапись: сервер занят");
  EXPECT_TRUE(h.app->recording) << "a failed send keeps the recording for another try";
  h.step(msg::RecordSend{});
  h.event(ev::VoiceSent{"chat3", std::nullopt, 5, true});
  EXPECT_EQ(h.error(), "");
  EXPECT_EQ(h.info(), "Аудиозапись WAV PCM отправлена одним обычным аудиовложением");
  EXPECT_FALSE(h.app->recording);

  h.event(saved(6));
  h.step(msg::RecordSend{});
  // The switch comes between the send and its answer, so the answer for chat3 finds chat9 open and
  // must leave no line there.
  h.open_dialog("chat9");
  h.event(ev::VoiceSent{"chat3", std::nullopt, 6, true});
  EXPECT_EQ(h.info(), "") << "the result of the dialog left behind";
}

TEST(Recording, OlderRecorderReportsAreDroppedAndAFailureIsShown) {
  ActionsHarness h;
  h.event(RecordingEvent{"chat3", RecordingProgress{100, 120000}, 4});
  // Sequence 3 is older than the 4 already shown, so it must not replace it.
  h.event(RecordingEvent{"chat3", RecordingProgress{50, 120000}, 3});
  ASSERT_TRUE(h.app->recording);
  EXPECT_EQ(h.app->recording->seq, 4u);
  h.step(msg::RecordStop{});
  EXPECT_EQ(h.media->recorder_stops, 1);
  h.event(RecordingEvent{"chat3", RecordingFailed{"микрофон занят"}, 4});
  EXPECT_FALSE(h.app->recording);
  EXPECT_EQ(h.error(), "Запись: микрофон занят");
}

TEST(Recording, DiscardStopsItsLocalPlaybackAndCancelsTheRecorder) {
  ActionsHarness h;
  h.event(saved(5));
  h.event(playback(1, local_playback_key(5), PlaybackState::Playing, 3000));
  const int cancels = h.media->recorder_cancels;
  // Called directly, with the text the user should see; it ends playback and recorder together so
  // that neither outlives the recording.
  discard_recording(*h.app, "Чат только для чтения: запись остановлена");
  EXPECT_FALSE(h.app->recording);
  EXPECT_FALSE(h.app->playback);
  EXPECT_EQ(h.media->recorder_cancels, cancels + 1);
  EXPECT_EQ(h.error(), "Чат только для чтения: запись остановлена");
}

}  // namespace
}  // namespace qov
