// Voice commands against the real player handle (its shared generation and request ids) without
// its thread, and a scripted recorder.
#include <gtest/gtest.h>

#include <fstream>

#include "support/media_port_fakes.hpp"
#include "support/worker_harness.hpp"
#include "worker/open_dialog_fixture.hpp"
#include "worker/voice.hpp"

namespace qov::test {
namespace {

namespace fs = std::filesystem;

// Sends voice commands through the worker with dispatch_only, then reads what reached the two
// fakes that SetUp puts into h.state(): player->take() for playback, recorder->take() for
// recording. The tests treat chat5 as the open dialog. A play carries the player generation read
// when it was asked for, and a test cancels it by moving that shared counter. Each take() returns
// what came since the last one, so one test can run several cases in a row. Answers for the GUI
// are read from h.events().
struct Voice : OpenDialog {
  void SetUp() override {
    OpenDialog::SetUp();
    player = std::make_shared<PlayerProbe>(h.dir.path() / "voice");
    h.state().voice_player = player->port();
    recorder = std::make_shared<RecorderScript>();
    h.state().recorder = scripted_recorder(recorder);
  }
  // The default size lies far below the 25 MB limit, so a test meets the size refusal only when it
  // passes a size of its own.
  VoicePlayRequest request(std::int64_t file_id, std::uint64_t size = 1000) {
    return VoicePlayRequest{4000, "chat5", "voice.m4a", file_id, size};
  }
  void link_to(std::string url) {
    h.portal.script("im.v2.File.download",
                    ScriptedReply::result(nlohmann::json{{"downloadUrl", std::move(url)}}.dump()));
  }
  // Writes a real file because the upload test compares the encoded content. The stream is a
  // temporary that closes at the end of its statement, so the bytes are in the file before its
  // path is handed out.
  SavedRecording saved_wav(std::uint64_t seq, std::string_view bytes) {
    const fs::path p = h.dir.path() / ("audio-recording-" + std::to_string(seq) + ".wav");
    std::ofstream(p, std::ios::binary) << bytes;
    return SavedRecording{"chat5", p.string(), p.filename().string(), seq, 1500, bytes.size(), false};
  }
  std::shared_ptr<PlayerProbe> player;
  std::shared_ptr<RecorderScript> recorder;
};

TEST_F(Voice, PlayHandsTheLinkToThePlayerUnderTheNextGeneration) {
  link_to("https://files/voice.m4a");
  // Read before the dispatch, because the play has to run under the next value: with the counter
  // at 4, the play must carry 5.
  const std::uint64_t g = player->generation->load();
  h.dispatch_only(cmd::PlayVoice{request(7), true, g});
  auto sent = player->take();
  ASSERT_EQ(sent.size(), 1u);
  const auto& play = std::get<VoicePlay>(sent[0]);
  EXPECT_EQ(play.url, "https://files/voice.m4a");
  EXPECT_EQ(play.request.file_id, 7) << "a message file plays under its own id";
  EXPECT_EQ(play.generation, g + 1);
  EXPECT_EQ(play.request_id, 1u);
  EXPECT_EQ(h.portal.requests_for("im.v2.File.download")[0].form_value("fileId"), "7");
}

TEST_F(Voice, StopBeforeTheWorkerTookThePlayDropsIt) {
  const std::uint64_t asked_at = player->generation->load();
  // The counter is now one past asked_at, so the command is stale when the worker sees it. The
  // worker must notice this before it spends a portal request on the link.
  player->generation->fetch_add(1);  // the GUI's stop
  h.dispatch_only(cmd::PlayVoice{request(7), true, asked_at});
  EXPECT_TRUE(player->take().empty());
  EXPECT_TRUE(h.portal.requests_for("im.v2.File.download").empty());
}

TEST_F(Voice, StopDuringTheLinkRequestDropsThePlay) {
  const std::uint64_t asked_at = player->generation->load();
  // The callback moves the counter while the link request is being served, after the play has
  // passed the check made at its start. A worker that compared generations only once would still
  // hand this link to the player.
  h.on_call(
      "im.v2.File.download", [&] { player->generation->fetch_add(1); },
      ScriptedReply::result(R"({"downloadUrl":"https://files/v.m4a"})"));
  h.dispatch_only(cmd::PlayVoice{request(7), true, asked_at});
  EXPECT_TRUE(player->take().empty());
}

TEST_F(Voice, RefusedPlaysBecomeFailedPlaybacksWithTheirTexts) {
  const std::uint64_t g = player->generation->load();
  // 30,000,000 bytes is over 25 MB in either reading, 25,000,000 or 26,214,400, so the refusal has
  // to come from the announced size alone, without a link request.
  h.dispatch_only(cmd::PlayVoice{request(7, 30'000'000), true, g});
  auto sent = player->take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<VoiceFail>(sent[0]).message, "Аудио больше 25 МБ (лимит R4/R8)");
  // A refusal takes the next generation just as a real play does, so the player can match the
  // failure to this request.
  EXPECT_EQ(std::get<VoiceFail>(sent[0]).generation, g + 1);
  EXPECT_TRUE(h.portal.requests_for("im.v2.File.download").empty());

  h.portal.script("im.v2.File.download", ScriptedReply::error("FILE_NOT_FOUND", "нет файла"));
  // With false as the second argument, 0 stands where other plays give the generation they read,
  // and the play still gets its answer.
  h.dispatch_only(cmd::PlayVoice{request(8), false, 0});
  sent = player->take();
  ASSERT_EQ(sent.size(), 1u);
  // Only the fixed lead-in is compared; a mismatch prints the whole message.
  EXPECT_TRUE(std::get<VoiceFail>(sent[0]).message.starts_with("не удалось получить ссылку: "))
      << std::get<VoiceFail>(sent[0]).message;

  // Removed last, since the case above needs a session to get as far as the link request.
  h.state().session.reset();
  h.dispatch_only(cmd::PlayVoice{request(9), false, 0});
  sent = player->take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<VoiceFail>(sent[0]).message, "Требуется вход");
}

TEST_F(Voice, PlayForAnotherDialogIsDropped) {
  // Nothing but the dialog differs from a request that would play. The player gets nothing at all,
  // not even a VoiceFail, unlike the refusals in the open dialog.
  auto other = request(7);
  other.dialog_id = "chat6";
  h.dispatch_only(cmd::PlayVoice{other, false, 0});
  EXPECT_TRUE(player->take().empty());
}

TEST_F(Voice, ListeningToRecordingSevenPlaysItUnderKeyMinusSeven) {
  recorder->listen_reply = saved_wav(7, "RIFF....");
  h.dispatch_only(cmd::ListenRecording{"chat5", 7});
  EXPECT_EQ(recorder->take(), (std::vector<std::string>{"prepare_listen 7 chat5"}));
  auto sent = player->take();
  ASSERT_EQ(sent.size(), 1u);
  const auto& local = std::get<VoicePlayLocal>(sent[0]);
  // The negated sequence number keeps recordings apart from message files, which play under their
  // own positive ids: recording 7 and file 7 can both be known to the player.
  EXPECT_EQ(local.request.file_id, -7);
  EXPECT_EQ(local.request.duration_ms, 1500u);
  EXPECT_EQ(local.path, recorder->listen_reply->path);
  // The largest unsigned number does not fit a signed key, so it is clamped to 9223372036854775807
  // before the sign is changed; a plain cast would give -1 and then the key 1.
  EXPECT_EQ(recording_playback_key(std::numeric_limits<std::uint64_t>::max()),
            -std::numeric_limits<std::int64_t>::max());
}

TEST_F(Voice, RecordingSentAfterADialogSwitchStaysWithTheRecorder) {
  // The command still names chat5, so the dialog id cannot reveal the switch; the bumped
  // generation has to.
  h.generation.bump();
  h.dispatch_only(cmd::SendRecording{"chat5", 7});
  auto sent = events_of<ev::VoiceSent>(h.events());
  ASSERT_EQ(sent.size(), 1u);
  // The event keeps number 7 and ends in false, where a sent recording ends in true.
  EXPECT_EQ(sent[0], (ev::VoiceSent{"chat5", "Диалог уже сменился: запись не отправлена", 7, false}));
  EXPECT_TRUE(recorder->take().empty()) << "neither prepared nor finished";
}

TEST_F(Voice, SentRecordingIsUploadedFinishedAndSynchronisedAtOnce) {
  recorder->send_reply = saved_wav(7, "RIFFdata");
  h.portal.script("im.v2.File.upload", ScriptedReply::result(R"({"messageId":300})"));
  h.dispatch_only(cmd::SendRecording{"chat5", 7});
  EXPECT_EQ(recorder->take(), (std::vector<std::string>{"prepare_send 7 chat5", "finish 7 ok"}));
  auto upload = h.portal.requests_for("im.v2.File.upload");
  ASSERT_EQ(upload.size(), 1u);
  EXPECT_EQ(upload[0].form_value("fields[name]"), "audio-recording-7.wav");
  // Base64 of the eight bytes "RIFFdata": two full groups of three and a rest of two give twelve
  // characters, the last one padding.
  EXPECT_EQ(upload[0].form_value("fields[content]"), "UklGRmRhdGE=");
  auto events = h.events();
  ASSERT_FALSE(events.empty());
  // The result must be the first event, ahead of whatever the synchronisation adds.
  EXPECT_EQ(std::get<ev::VoiceSent>(events[0]), (ev::VoiceSent{"chat5", std::nullopt, 7, true}));
  // The one tail request, made within the same dispatch, shows that the new message is fetched
  // without waiting for a later round.
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.tail").size(), 1u);
}

TEST_F(Voice, FailedRecordingUploadIsHandedBackToTheRecorder) {
  recorder->send_reply = saved_wav(7, "RIFFdata");
  // A dropped connection leaves open whether the portal took the message, so the user is told to
  // look into the chat before repeating, and the recorder gets the recording back as failed.
  h.portal.set_method_reply("im.v2.File.upload", ScriptedReply::dropped());
  h.dispatch_only(cmd::SendRecording{"chat5", 7});
  EXPECT_EQ(recorder->take(), (std::vector<std::string>{"prepare_send 7 chat5", "finish 7 failed"}));
  auto sent = events_of<ev::VoiceSent>(h.events());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].error, "Статус неизвестен. Проверьте чат перед повтором");

  // Here the preparation itself fails. There is nothing to hand back, so no "finish" may follow.
  recorder->send_reply = std::unexpected(std::string("таймаут подготовки отправки"));
  h.dispatch_only(cmd::SendRecording{"chat5", 8});
  EXPECT_EQ(recorder->take(), (std::vector<std::string>{"prepare_send 8 chat5"}));
  EXPECT_EQ(events_of<ev::VoiceSent>(h.events()).at(0).error, "таймаут подготовки отправки");

  h.state().read_only = true;
  h.dispatch_only(cmd::SendRecording{"chat5", 9});
  EXPECT_EQ(events_of<ev::VoiceSent>(h.events()).at(0).error, "Чат только для чтения: запись не отправлена");
}

TEST_F(Voice, RecordingStartsOnlyInTheCurrentWritableDialog) {
  h.dispatch_only(cmd::StartRecording{"chat6"});
  h.state().read_only = true;
  h.dispatch_only(cmd::StartRecording{"chat5"});
  h.state().read_only = false;
  h.dispatch_only(cmd::StartRecording{"chat5"});
  // All three starts were sent before this look, so the single entry proves that the wrong dialog
  // and the read-only one never reached the recorder.
  EXPECT_EQ(recorder->take(), (std::vector<std::string>{"start chat5"}));
  EXPECT_TRUE(h.events().empty());
}

}  // namespace
}  // namespace qov::test
