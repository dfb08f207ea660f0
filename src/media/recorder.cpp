/*
 * Runs the recorder thread behind a handle and turns calls into commands on its channel. Start,
 * stop, cancel and finish only queue a command and ignore a failed send; the two prepare calls
 * also pass a one-shot reply channel and block for the answer. The handle owns the thread and its
 * working folders until shutdown gives up both.
 */
#include "media/recorder.hpp"

#include <chrono>
#include <utility>

#include "media/recorder_thread.hpp"
#include "util/thread.hpp"

namespace qov {

namespace {

constexpr std::chrono::seconds kPrepareWait{3};

// Command selects the request type. timed_out is set only when a request was sent and no reply
// came in time, so a failed send can be told apart and needs no hand-back. The caller must pass
// the flag in as false.
template <class Command>
std::expected<SavedRecording, std::string> prepare(const Recorder& recorder, std::uint64_t seq,
                                                   std::string key, std::string_view timeout_text,
                                                   bool& timed_out) {
  auto [reply_tx, reply_rx] = make_oneshot<RecorderReply>();
  if (!recorder.sender().send(Command{seq, std::move(key), std::move(reply_tx)}))
    return std::unexpected(std::string("поток записи недоступен"));
  auto reply = reply_rx.wait_for(kPrepareWait);
  if (!reply) {
    timed_out = true;
    return std::unexpected(std::string(timeout_text));
  }
  return std::move(*reply);
}

}  // namespace

Recorder::Recorder(Sender<RecorderCommand> sender, WorkingFolders folders, std::thread thread)
    : sender_(std::move(sender)), folders_(std::move(folders)), thread_(std::move(thread)) {}

// A moved-from optional would still hold an empty thread, so exchanging it for nullopt is what
// makes the old handle's shutdown return early instead of working on members already moved out.
Recorder::Recorder(Recorder&& other) noexcept
    : sender_(std::move(other.sender_)),
      folders_(std::move(other.folders_)),
      thread_(std::exchange(other.thread_, std::nullopt)) {}

Recorder::~Recorder() {
  recorder_shutdown(*this);
}

Recorder start_recorder(const std::filesystem::path& base_folder, RecordingCallback on_event,
                        CaptureFactory capture_factory, std::uint64_t max_duration_ms,
                        std::uint64_t max_size_bytes) {
  WorkingFolders folders = prepare_working_folders(base_folder, kRecordingTmpFolder);
  auto [tx, rx] = make_channel<RecorderCommand>();
  // The paths are copied into the context because the handle takes over folders further down.
  RecorderThreadContext context{folders.tmp,         folders.session,
                                std::move(on_event), std::move(capture_factory),
                                max_duration_ms,     max_size_bytes};
  // The closure moves its receiver and context out when it runs, so it can run only once.
  std::thread thread = spawn_named(
      "qov-record",
      [rx = std::make_shared<Receiver<RecorderCommand>>(std::move(rx)),
       context = std::move(context)]() mutable { recorder_thread_main(std::move(*rx), std::move(context)); },
      "spawn qov-record");
  return Recorder(std::move(tx), std::move(folders), std::move(thread));
}

Recorder start_recorder(const std::filesystem::path& base_folder, RecordingCallback on_event,
                        std::uint64_t max_duration_ms, std::uint64_t max_size_bytes) {
  // The lambda puts off new_capture_factory until the factory is invoked; nothing is captured or
  // opened by this call itself.
  return start_recorder(
      base_folder, std::move(on_event), [] { return new_capture_factory(); }, max_duration_ms,
      max_size_bytes);
}

void recorder_start(const Recorder& recorder, std::string key) {
  (void)recorder.sender().send(RecorderStart{std::move(key)});
}

void recorder_stop(const Recorder& recorder) {
  (void)recorder.sender().send(RecorderStop{});
}

void recorder_cancel(const Recorder& recorder) {
  (void)recorder.sender().send(RecorderCancel{});
}

void recorder_finish_send(const Recorder& recorder, std::uint64_t seq, bool ok) {
  (void)recorder.sender().send(RecorderSendFinished{ok, seq});
}

std::expected<SavedRecording, std::string> recorder_prepare_send(const Recorder& recorder, std::uint64_t seq,
                                                                 std::string key) {
  bool timed_out = false;
  auto result =
      prepare<RecorderPrepareSend>(recorder, seq, std::move(key), "таймаут подготовки отправки", timed_out);
  // The thread still handles a request the caller gave up on and would keep the recording in Sending
  // for good; handing it back keeps it sendable, audible and discardable.
  if (timed_out) recorder_finish_send(recorder, seq, false);
  return result;
}

std::expected<SavedRecording, std::string> recorder_prepare_listen(const Recorder& recorder,
                                                                   std::uint64_t seq, std::string key) {
  bool timed_out = false;
  return prepare<RecorderPrepareListen>(recorder, seq, std::move(key), "таймаут подготовки прослушивания",
                                        timed_out);
}

// Blocks until the thread has ended, so it must not be called on the recorder thread, which cannot
// join itself. Cancel is queued ahead of Quit so the thread gets to drop a recording in progress
// before it is told to leave.
void recorder_shutdown(Recorder& recorder) {
  if (!recorder.thread_) return;  // moved from, or already shut down
  (void)recorder.sender_.send(RecorderCancel{});
  (void)recorder.sender_.send(RecorderQuit{});
  // The join has to come before the folders are released, since the thread holds their paths and
  // may use them until it ends.
  if (recorder.thread_->joinable()) recorder.thread_->join();
  // With the optional empty, a later call, the destructor's included, returns at the check above.
  recorder.thread_.reset();
  release_working_folders(recorder.folders_);
}

}  // namespace qov
