/*
 * Tests the recorder's state machine without a thread. Commands are passed to handle() and turns
 * of the capture loop are made with capture_step(), both on the test's own thread, so each effect
 * is visible as soon as the call returns. A scripted device supplies the audio, and events land in
 * a plain vector. The states run from Idle through recording to Stopped and Sending, and a new
 * recording can start only from Idle. Sizes follow from 96 bytes per millisecond of audio and a
 * 44-byte WAV header.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "media/fake_backend.hpp"
#include "media/recorder_thread.hpp"
#include "support/temp_dir.hpp"

namespace qov {
namespace {

namespace fs = std::filesystem;
using test::CaptureScript;

AudioBytes bytes(std::size_t n) {
  return AudioBytes(n, 0x11);
}

// Holds one recorder with its scripted device, session folder and event list. The limits are
// parameters with defaults of 120 seconds and 25 MiB.
class RecorderThreadTest : public ::testing::Test {
 protected:
  explicit RecorderThreadTest(std::uint64_t max_ms = 120'000, std::uint64_t max_bytes = 26'214'400)
      : capture(std::make_shared<CaptureScript>()), session(dir.path() / "session-1-1") {
    // The recorder is given a finished session folder here; it is made by hand because no start-up
    // code runs in these tests.
    fs::create_directories(session);
    thread = std::make_unique<RecorderThread>(RecorderThreadContext{
        dir.path(), session, [this](RecordingEvent e) { events.push_back(std::move(e)); },
        test::fake_capture_factory(capture), max_ms, max_bytes});
  }

  // The reply is already waiting when handle() returns, so recv() does not block. The same holds
  // for the listening variant.
  RecorderReply prepare_send(std::uint64_t seq, std::string key = "chat7") {
    auto [tx, rx] = make_oneshot<RecorderReply>();
    thread->handle(RecorderPrepareSend{seq, std::move(key), std::move(tx)});
    return *rx.recv();
  }
  RecorderReply prepare_listen(std::uint64_t seq, std::string key = "chat7") {
    auto [tx, rx] = make_oneshot<RecorderReply>();
    thread->handle(RecorderPrepareListen{seq, std::move(key), std::move(tx)});
    return *rx.recv();
  }
  // Records `n` bytes as the last bytes of the device and stops: a saved recording of that size.
  void record(std::size_t n, std::string key = "chat7") {
    thread->handle(RecorderStart{std::move(key)});
    // Set after the start and before the stop, because the stop collects these bytes as the
    // device's final ones. It also replaces an error scripted there earlier.
    capture->last = bytes(n);
    thread->handle(RecorderStop{});
  }
  // Needs at least one event. If the newest one is of another kind, std::get throws and the test
  // fails.
  template <class Kind>
  const Kind& last_kind() const {
    return std::get<Kind>(events.back().kind);
  }
  // Only the type of the tag counts; its value is ignored.
  bool is(auto tag) const { return std::holds_alternative<decltype(tag)>(thread->state()); }

  // The order of these members matters. The session path is built from dir, so dir comes first,
  // and the recorder comes last so that it is destroyed before the event list its callback writes
  // to.
  test::TempDir dir{"qov-recorder"};
  std::shared_ptr<CaptureScript> capture;
  fs::path session;
  std::vector<RecordingEvent> events;
  std::unique_ptr<RecorderThread> thread;
};

TEST_F(RecorderThreadTest, data_cap_follows_both_limits_and_saturates) {
  // 120,000 ms at 96 bytes each is 11,520,000, which is below the byte limit less its header, so
  // time decides here.
  EXPECT_EQ(thread->data_cap(), 11'520'000u);
  EXPECT_EQ(recorder_data_cap(120'000, 1'000'044), 1'000'000u);
  // A limit smaller than the 44-byte header leaves room for nothing; the subtraction must stop at
  // 0 instead of wrapping to a huge cap.
  EXPECT_EQ(recorder_data_cap(120'000, 43), 0u);
  EXPECT_EQ(recorder_data_cap(~0ull, ~0ull), ~0ull / 1000);  // the product saturates first
}

TEST_F(RecorderThreadTest, start_record_stop_saves_the_wav_and_reports_saved) {
  thread->handle(RecorderStart{"chat7"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].seq, 1u);
  EXPECT_EQ(events[0].key, "chat7");
  EXPECT_EQ(last_kind<RecordingProgress>(), (RecordingProgress{0, 120'000}));
  capture->polls.push_back(bytes(9600));
  capture->polls.push_back(bytes(9600));
  thread->capture_step();  // 100 ms
  thread->capture_step();  // 200 ms
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(last_kind<RecordingProgress>().elapsed_ms, 200u);
  capture->last = bytes(960);
  thread->handle(RecorderStop{});
  const auto& saved = last_kind<RecordingSaved>();
  // Two polls of 9,600 bytes and a final 960 make 20,160 bytes, which is 210 ms, and the header
  // brings the file to 20,204.
  EXPECT_EQ(saved, (RecordingSaved{"audio-recording-1.wav", 210, 20'204, false}));
  EXPECT_EQ(fs::file_size(session / "audio-recording-1.wav"), 20'204u);
  EXPECT_EQ(capture->alive, 0);
  EXPECT_TRUE(is(RecorderStopped{}));
}

TEST_F(RecorderThreadTest, progress_is_posted_only_every_100_ms_of_audio) {
  thread->handle(RecorderStart{"chat7"});
  for (int i = 0; i < 5; ++i) capture->polls.push_back(bytes(4800));  // 50 ms each
  for (int i = 0; i < 5; ++i) thread->capture_step();
  std::vector<std::uint64_t> elapsed;
  for (const auto& e : events) elapsed.push_back(std::get<RecordingProgress>(e.kind).elapsed_ms);
  // The polls end at 50, 100, 150, 200 and 250 ms. Those at 50, 150 and 250 come less than 100 ms
  // after the last posted value and stay silent; the 0 is from the start itself.
  EXPECT_EQ(elapsed, (std::vector<std::uint64_t>{0, 100, 200}));
}

TEST_F(RecorderThreadTest, recording_stops_by_itself_at_the_cap_with_limited_set) {
  thread->handle(RecorderStart{"chat7"});
  // 1,199 polls of 9,600 bytes make 11,510,400, leaving exactly 9,600 bytes of room below the cap.
  for (int i = 0; i < 1199; ++i) capture->polls.push_back(bytes(9600));
  for (int i = 0; i < 1199; ++i) thread->capture_step();
  ASSERT_TRUE(thread->recording());
  capture->polls.push_back(bytes(9600 + 500));  // larger than the room: cut to it
  // These bytes arrive when the cap is already full, so they must not show up in the file size.
  capture->last = bytes(100);
  thread->capture_step();
  ASSERT_FALSE(thread->recording());
  EXPECT_EQ(last_kind<RecordingSaved>(),
            (RecordingSaved{"audio-recording-1.wav", 120'000, 11'520'044, true}));
  EXPECT_EQ(fs::file_size(session / "audio-recording-1.wav"), 11'520'044u);
  // No progress on the turn that stops.
  EXPECT_EQ(std::get<RecordingProgress>(events[events.size() - 2].kind).elapsed_ms, 119'900u);
}

TEST_F(RecorderThreadTest, odd_single_and_empty_recordings) {
  record(1001);
  // A sample takes two bytes, so the odd last byte is dropped: 1,000 bytes of audio and 44 of
  // header.
  EXPECT_EQ(last_kind<RecordingSaved>().size_bytes, 1044u);
  // Needed before the next recording, since a saved one blocks a new start. The failed recordings
  // below leave the recorder Idle and need no cancel.
  thread->handle(RecorderCancel{});
  record(1);
  EXPECT_EQ(last_kind<RecordingFailed>().message, "запись пустая: ничего не записано");
  record(0);
  EXPECT_EQ(last_kind<RecordingFailed>().message, "запись пустая: ничего не записано");
  EXPECT_TRUE(is(RecorderIdle{}));
  EXPECT_EQ(events.back().seq, 3u);
}

TEST_F(RecorderThreadTest, capture_failures_become_failed_events_and_idle) {
  capture->start_error = "waveInOpen: код 2";
  thread->handle(RecorderStart{"chat7"});
  EXPECT_EQ(last_kind<RecordingFailed>().message, "не удалось начать запись: waveInOpen: код 2");
  // No progress event comes before the failure: the start is reported only once the device has
  // opened.
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(capture->alive, 0);
  capture->start_error.reset();

  thread->handle(RecorderStart{"chat7"});
  EXPECT_EQ(events.back().seq, 2u);  // the failed start used number 1
  capture->polls.push_back(std::unexpected(std::string("GStreamer: device gone")));
  thread->capture_step();
  EXPECT_EQ(last_kind<RecordingFailed>().message, "ошибка записи: GStreamer: device gone");
  EXPECT_EQ(events.back().seq, 2u);
  // A device that fails while being read is still stopped.
  EXPECT_EQ(capture->stops, 1);
  EXPECT_TRUE(is(RecorderIdle{}));

  thread->handle(RecorderStart{"chat7"});
  capture->last = std::unexpected(std::string("x"));
  thread->handle(RecorderStop{});
  EXPECT_EQ(last_kind<RecordingFailed>().message, "не удалось остановить запись: x");

  // Without its folder the WAV cannot be written, so the failure appears only at the stop, after
  // the capture itself went well.
  fs::remove_all(session);
  record(100);
  EXPECT_TRUE(last_kind<RecordingFailed>().message.starts_with("не удалось сохранить запись: "));
  EXPECT_TRUE(is(RecorderIdle{}));
}

// An ignored start posts no event, opens no device and uses no number. That is why the first start
// accepted after the send gets number 2.
TEST_F(RecorderThreadTest, second_start_while_busy_changes_nothing_and_keeps_the_numbering) {
  thread->handle(RecorderStart{"chat7"});
  thread->handle(RecorderStart{"chat8"});
  EXPECT_EQ(events.size(), 1u);
  capture->last = bytes(10);
  thread->handle(RecorderStop{});
  thread->handle(RecorderStart{"chat7"});  // Stopped
  thread->handle(RecorderStop{});          // Stopped: nothing
  EXPECT_TRUE(is(RecorderStopped{}));
  ASSERT_TRUE(prepare_send(1));
  thread->handle(RecorderStart{"chat7"});  // Sending
  EXPECT_EQ(capture->created, 1);
  thread->handle(RecorderSendFinished{true, 1});
  thread->handle(RecorderStart{"chat7"});
  EXPECT_EQ(events.back().seq, 2u);
}

TEST_F(RecorderThreadTest, prepare_send_listen_and_send_finished_table) {
  // 200 bytes round down to 2 ms and give a file of 244 bytes, the values expected in the reply
  // further down.
  record(200);
  const fs::path wav = session / "audio-recording-1.wav";
  // Both the chat key and the recording number must match before a recording is handed out.
  EXPECT_EQ(prepare_send(1, "chat8").error(), "аудиозапись недоступна для отправки");
  EXPECT_EQ(prepare_send(2).error(), "аудиозапись недоступна для отправки");
  EXPECT_EQ(prepare_listen(2).error(), "аудиозапись недоступна для прослушивания");
  // Listening leaves the state at Stopped, so it can be repeated and a send is still possible
  // afterwards.
  for (int i = 0; i < 2; ++i) {
    auto heard = prepare_listen(1);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->path, wav.string());
    EXPECT_TRUE(is(RecorderStopped{}));
  }
  auto sent = prepare_send(1);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, (SavedRecording{"chat7", wav.string(), "audio-recording-1.wav", 1, 2, 244, false}));
  EXPECT_TRUE(is(RecorderSending{}));
  EXPECT_EQ(prepare_send(1).error(), "аудиозапись недоступна для отправки");
  EXPECT_EQ(prepare_listen(1).error(), "аудиозапись недоступна для прослушивания");
  thread->handle(RecorderSendFinished{true, 2});  // another number: nothing
  EXPECT_TRUE(is(RecorderSending{}));
  // A failed send returns to Stopped with the file kept, so the same recording can be sent again.
  // Only a successful one deletes the file and goes to Idle.
  thread->handle(RecorderSendFinished{false, 1});
  EXPECT_TRUE(is(RecorderStopped{}));
  EXPECT_TRUE(fs::exists(wav));
  ASSERT_TRUE(prepare_send(1));
  thread->handle(RecorderSendFinished{true, 1});
  EXPECT_TRUE(is(RecorderIdle{}));
  EXPECT_FALSE(fs::exists(wav));
  // A late result for a recording that is already gone must not bring it back.
  thread->handle(RecorderSendFinished{false, 1});
  EXPECT_TRUE(is(RecorderIdle{}));
}

TEST_F(RecorderThreadTest, cancel_discards_in_every_state_but_idle) {
  thread->handle(RecorderCancel{});
  EXPECT_TRUE(events.empty());
  thread->handle(RecorderStart{"chat7"});
  thread->handle(RecorderCancel{});
  EXPECT_EQ(events.back(), (RecordingEvent{"chat7", RecordingCancelled{}, 1}));
  EXPECT_EQ(capture->stops, 1);
  // The cancelled recording above used number 1 without writing a file, so this one is number 2.
  record(100);
  thread->handle(RecorderCancel{});
  EXPECT_EQ(events.back(), (RecordingEvent{"chat7", RecordingCancelled{}, 2}));
  EXPECT_FALSE(fs::exists(session / "audio-recording-2.wav"));
  record(100);
  ASSERT_TRUE(prepare_send(3));
  thread->handle(RecorderCancel{});
  EXPECT_EQ(events.back(), (RecordingEvent{"chat7", RecordingCancelled{}, 3}));
  EXPECT_FALSE(fs::exists(session / "audio-recording-3.wav"));
  EXPECT_TRUE(is(RecorderIdle{}));
}

TEST_F(RecorderThreadTest, quit_while_recording_leaves_no_wav_and_no_folder) {
  record(100);
  thread->handle(RecorderStart{"chat7"});  // ignored: a saved one exists
  thread->handle(RecorderCancel{});
  thread->handle(RecorderStart{"chat7"});
  capture->polls.push_back(bytes(9600));
  thread->capture_step();
  // The false result tells the caller's loop to end.
  EXPECT_FALSE(thread->handle(RecorderQuit{}));
  EXPECT_FALSE(fs::exists(session));
  EXPECT_FALSE(fs::exists(dir.path()));  // tmp goes too when empty
  EXPECT_EQ(capture->alive, 0);
  fs::create_directories(dir.path());  // for the TempDir
}

}  // namespace
}  // namespace qov
