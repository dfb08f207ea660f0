/*
 * Exercises the recorder through its handle, mostly with the real thread behind it and a scripted
 * capture device in place of hardware. Commands go down a channel and events come back through a
 * callback on the recorder thread, so the tests wait on a locked log. Other tests put a bare
 * channel behind the handle to see what callers get when nobody answers. The last one starts
 * recorder and voice player over the same base folder and checks their start-up cleaning.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "media/fake_backend.hpp"
#include "media/media_controls.hpp"
#include "media/recorder.hpp"
#include "media/recorder_thread.hpp"
#include "media/voice_player.hpp"
#include "support/temp_dir.hpp"
#include "thread_wakeups.hpp"

namespace qov {
namespace {

namespace fs = std::filesystem;

// Collects events from the recorder thread for the test thread to wait on. It must outlive the
// recorder, whose callback holds a reference to it.
struct EventLog {
  void add(RecordingEvent e) {
    std::lock_guard lock(mu);
    events.push_back(std::move(e));
    cv.notify_all();
  }
  // Looks only at the newest event, so a kind that has already been followed by another one is not
  // found. The ten-second limit turns a hang into a failed assertion.
  template <class Kind>
  bool wait_for_kind() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10),
                       [&] { return !events.empty() && std::holds_alternative<Kind>(events.back().kind); });
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<RecordingEvent> events;
};

TEST(RecorderHandle, dropping_it_while_recording_leaves_no_wav_no_session_and_no_recording_tmp) {
  test::TempDir base("qov-rec-base");
  auto capture = std::make_shared<test::CaptureScript>();
  // Scripted before the thread starts, so these final bytes are there when the handle goes. The
  // recording must still be discarded, not saved.
  capture->last = AudioBytes(960, 1);
  EventLog log;
  // Declared outside the inner block, so the path can still be checked after the recorder has been
  // destroyed.
  fs::path session;
  {
    Recorder recorder = start_recorder(
        base.path(), [&](RecordingEvent e) { log.add(std::move(e)); }, test::fake_capture_factory(capture),
        120'000, 26'214'400);
    session = recorder.session_folder();
    EXPECT_EQ(session.parent_path(), base.path() / "recording-tmp");
    EXPECT_TRUE(fs::exists(session / "session.lock"));
    recorder_start(recorder, "chat7");
    ASSERT_TRUE(log.wait_for_kind<RecordingProgress>());
  }
  // Read without the mutex: leaving the block has ended the recorder thread, so nothing can add to
  // the log now.
  EXPECT_TRUE(std::holds_alternative<RecordingCancelled>(log.events.back().kind));
  EXPECT_FALSE(fs::exists(session));
  EXPECT_FALSE(fs::exists(base.path() / "recording-tmp"));
  EXPECT_EQ(capture->alive, 0);
}

TEST(RecorderHandle, record_prepare_and_finish_through_the_thread) {
  test::TempDir base("qov-rec-base");
  auto capture = std::make_shared<test::CaptureScript>();
  EventLog log;
  Recorder recorder = start_recorder(
      base.path(), [&](RecordingEvent e) { log.add(std::move(e)); }, test::fake_capture_factory(capture),
      120'000, 26'214'400);
  MediaControls controls;
  shared_recorder_stop(controls);  // nothing stored yet: nothing happens
  // The controls get a sender to the same channel the handle uses, so a Stop sent through them
  // queues up behind the Start below.
  shared_recorder_set(controls, recorder.sender());
  recorder_start(recorder, "chat7");
  ASSERT_TRUE(log.wait_for_kind<RecordingProgress>());
  capture->last = AudioBytes(9600, 2);  // written before Stop is sent, read on the recorder thread after it
  shared_recorder_stop(controls);
  ASSERT_TRUE(log.wait_for_kind<RecordingSaved>());
  auto heard = recorder_prepare_listen(recorder, 1, "chat7");
  ASSERT_TRUE(heard) << heard.error();
  auto sending = recorder_prepare_send(recorder, 1, "chat7");
  ASSERT_TRUE(sending) << sending.error();
  // 9,600 bytes of audio plus the 44-byte WAV header.
  EXPECT_EQ(sending->size_bytes, 9644u);
  EXPECT_TRUE(fs::exists(sending->path));
  recorder_finish_send(recorder, 1, true);
  // Commands are handled in the order they were sent, so this answer also proves that the
  // successful finish before it has been processed. That is why the file can be checked next
  // without a wait.
  EXPECT_EQ(recorder_prepare_send(recorder, 1, "chat7").error(), "аудиозапись недоступна для отправки");
  EXPECT_FALSE(fs::exists(sending->path));
  shared_recorder_cancel(controls);
}

TEST(RecorderHandle, prepare_after_the_thread_ended_says_the_thread_is_gone) {
  auto [tx, rx] = make_channel<RecorderCommand>();
  // A handle with no thread to join and no folders to release; only the sending side of the
  // channel matters here.
  Recorder recorder(std::move(tx), WorkingFolders{}, std::thread());
  { auto gone = std::move(rx); }
  // With the receiver destroyed, sending the command fails, and the caller hears that the thread
  // is gone instead of getting the timeout text.
  EXPECT_EQ(recorder_prepare_send(recorder, 1, "k").error(), "поток записи недоступен");
  EXPECT_EQ(recorder_prepare_listen(recorder, 1, "k").error(), "поток записи недоступен");
}

// The thread still handles a PrepareSend the caller gave up on and would leave the recording in
// Sending for good; the handle therefore also hands it back, and the thread ends up Stopped.
TEST(RecorderHandle, abandoned_prepare_send_hands_the_recording_back) {
  auto [tx, rx] = make_channel<RecorderCommand>();
  Recorder recorder(std::move(tx), WorkingFolders{}, std::thread());
  // The receiver stays alive but nobody reads from it, so both calls wait for their reply until
  // they give up.
  EXPECT_EQ(recorder_prepare_send(recorder, 1, "chat7").error(), "таймаут подготовки отправки");
  EXPECT_EQ(recorder_prepare_listen(recorder, 1, "chat7").error(), "таймаут подготовки прослушивания");

  test::TempDir dir("qov-rec");
  auto capture = std::make_shared<test::CaptureScript>();
  // A second recorder, driven by hand, stands in for the late thread. Its first recording gets
  // number 1, the number the abandoned requests asked for, so the queued commands apply to it.
  RecorderThread thread(RecorderThreadContext{dir.path(), dir.path(), nullptr,
                                              test::fake_capture_factory(capture), 120'000, 26'214'400});
  thread.handle(RecorderStart{"chat7"});
  capture->last = AudioBytes(100, 1);
  thread.handle(RecorderStop{});
  std::vector<std::string> seen;
  // Replays what the handle queued: the prepare moves the saved recording to Sending although its
  // caller has gone, and the finish moves it back to Stopped. The third command is the prepare for
  // listening, which changes no state and so needs nothing to undo it.
  for (auto got = rx.try_recv(); got.status == RecvStatus::Value; got = rx.try_recv()) {
    seen.push_back(std::holds_alternative<RecorderPrepareSend>(*got.value)    ? "prepare-send"
                   : std::holds_alternative<RecorderSendFinished>(*got.value) ? "send-finished"
                                                                              : "other");
    thread.handle(std::move(*got.value));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"prepare-send", "send-finished", "other"}));
  EXPECT_TRUE(std::holds_alternative<RecorderStopped>(thread.state()));
}

// Not recording, the recorder has nothing to capture: it sleeps until a command comes.
TEST(RecorderHandle, while_not_recording_the_thread_sleeps_until_a_command) {
  test::TempDir base("qov-rec-base");
  Recorder recorder = start_recorder(
      base.path(), [](RecordingEvent) {}, test::fake_capture_factory(std::make_shared<test::CaptureScript>()),
      120'000, 26'214'400);
  // A loop that woke every 100 ms would show about seven wakeups in this time, so a bound of one
  // tells sleeping from polling.
  const std::optional<long> woke = test::wakeups_over("qov-record", std::chrono::milliseconds(700));
  ASSERT_TRUE(woke) << "no thread named qov-record";
  EXPECT_LE(*woke, 1);
}

}  // namespace
}  // namespace qov

namespace qov {
namespace {

// Both threads clear their own working folder of stale session folders when they start.
TEST(WorkingFolderStart, recorder_and_player_remove_old_sessions_and_keep_the_rest) {
  test::TempDir base("qov-start");
  // The first two names end in a number that reads as a very old time. The other two have no such
  // number and must survive.
  for (const char* tmp : {"recording-tmp", "voice-tmp"}) {
    for (const char* name : {"session-1-0", "session-x-5", "session-1", "session-1-abc"})
      fs::create_directories(base.path() / tmp / name);
  }
  {
    Recorder recorder = start_recorder(base.path(), nullptr,
                                       test::fake_capture_factory(std::make_shared<test::CaptureScript>()),
                                       120'000, 26'214'400);
    VoicePlayer player = start_voice_player_thread(
        base.path(), nullptr, test::fake_factory(std::make_shared<test::BackendScript>()),
        [](std::string_view, std::uint64_t) -> std::expected<std::string, std::string> { return "x"; });
    // Checked straight after both starts without waiting, so the cleaning has to be complete by
    // the time the start functions return.
    for (const char* tmp : {"recording-tmp", "voice-tmp"}) {
      SCOPED_TRACE(tmp);
      EXPECT_FALSE(fs::exists(base.path() / tmp / "session-1-0"));
      EXPECT_FALSE(fs::exists(base.path() / tmp / "session-x-5"));
      EXPECT_TRUE(fs::exists(base.path() / tmp / "session-1"));
      EXPECT_TRUE(fs::exists(base.path() / tmp / "session-1-abc"));
    }
  }
  // The release leaves the other folders, and so the working folders themselves.
  EXPECT_TRUE(fs::exists(base.path() / "recording-tmp" / "session-1"));
  EXPECT_TRUE(fs::exists(base.path() / "voice-tmp" / "session-1-abc"));
}

}  // namespace
}  // namespace qov
