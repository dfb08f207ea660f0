/*
 * Turns commands into one recording at a time, kept as a variant state that moves from idle
 * through recording and stopped to sending. The loop at the end alternates between handling a
 * command and polling the capture, and both work on that shared state. Samples collect in memory
 * under a byte cap and reach the disk only when the recording stops. Results go out through the
 * event callback, while requests to send or listen are answered through the reply sender inside
 * the command. The sequence number drawn at start ties later commands and events to one recording.
 */
#include "media/recorder_thread.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "config/file_io.hpp"
#include "media/session_folders.hpp"
#include "media/wav_file.hpp"
#include "util/overload.hpp"

namespace qov {
namespace fs = std::filesystem;

namespace {

// Appends what fits under the cap; returns how much of the chunk had no room.
std::uint64_t append_capped(AudioBytes& samples, const AudioBytes& chunk, std::uint64_t cap) {
  // Testing the size first keeps the unsigned subtraction from wrapping. With a cap of 100, 90
  // bytes held and a chunk of 30, 10 are appended and 20 is returned.
  std::uint64_t room = samples.size() < cap ? cap - samples.size() : 0;
  std::uint64_t take = std::min<std::uint64_t>(chunk.size(), room);
  samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
  return chunk.size() - take;
}

}  // namespace

// For 60,000 ms and 1,000,000 bytes the time bound is 5,760,000 and the size bound 999,956, so the
// latter wins. A size limit smaller than the header gives a cap of 0 instead of wrapping.
std::uint64_t recorder_data_cap(std::uint64_t max_duration_ms, std::uint64_t max_size_bytes) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(max_duration_ms, std::uint64_t{kCaptureBytesPerSecond}, &product))
    product = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t by_time = product / 1000;
  std::uint64_t by_size = max_size_bytes >= kWavHeaderBytes ? max_size_bytes - kWavHeaderBytes : 0;
  return std::min(by_time, by_size);
}

// The cap reads ctx_, not the moved-from parameter, which relies on ctx_ being declared before
// data_cap_.
RecorderThread::RecorderThread(RecorderThreadContext context)
    : ctx_(std::move(context)), data_cap_(recorder_data_cap(ctx_.max_duration_ms, ctx_.max_size_bytes)) {}

RecorderThread::~RecorderThread() {
  // Without a prior quit this stops a running capture and deletes a saved file, but leaves the
  // session folder in place.
  reset();
}

void RecorderThread::post(std::string key, std::uint64_t seq, RecordingEventKind kind) {
  if (ctx_.on_event) ctx_.on_event(RecordingEvent{std::move(key), std::move(kind), seq});
}

void RecorderThread::start(std::string key) {
  // A start is ignored without an event unless idle, so a stopped recording has to be cancelled or
  // sent first.
  if (!std::holds_alternative<RecorderIdle>(state_)) return;
  // The number is used up even if the capture fails to start, so the failure event carries its
  // own.
  std::uint64_t seq = next_seq_++;
  std::unique_ptr<CaptureSource> capture = ctx_.capture_factory();
  if (auto started = capture->start(); !started) {
    capture.reset();
    post(std::move(key), seq, RecordingFailed{fmt::format("не удалось начать запись: {}", started.error())});
    return;
  }
  // The key is copied here because the progress event below still needs it.
  state_ = RecorderRecording{key, {}, std::move(capture), seq, 0};
  post(std::move(key), seq, RecordingProgress{0, ctx_.max_duration_ms});
}

void RecorderThread::capture_step() {
  auto* rec = std::get_if<RecorderRecording>(&state_);
  if (!rec) return;
  auto chunk = rec->capture->poll();
  if (!chunk) {
    // Assigning state_ destroys the object rec points to, so the recording is moved out first and
    // only taken is used afterwards.
    RecorderRecording taken = std::move(*rec);
    state_ = RecorderIdle{};
    (void)taken.capture->stop();
    taken.capture.reset();
    post(std::move(taken.key), taken.seq, RecordingFailed{fmt::format("ошибка записи: {}", chunk.error())});
    return;
  }
  // The overflow count can be dropped here: a chunk that did not fit has filled the samples to the
  // cap, which the size test below notices.
  append_capped(rec->samples, *chunk, data_cap_);
  std::uint64_t d = capture_duration_ms(rec->samples.size());
  // With a cap of 0 the size test holds from the start, so it counts only once a chunk has brought
  // data.
  bool stopping = d >= ctx_.max_duration_ms || (!chunk->empty() && rec->samples.size() >= data_cap_);
  if (stopping) {
    stop_and_save(true);
    return;
  }
  // The first comparison guards the unsigned subtraction. After a report at 100 ms, 180 ms stays
  // silent and 205 ms reports, which moves the next one to 305 ms or later.
  if (d > rec->last_progress_ms && d - rec->last_progress_ms >= kProgressStepMs) {
    rec->last_progress_ms = d;
    post(rec->key, rec->seq, RecordingProgress{d, ctx_.max_duration_ms});
  }
}

void RecorderThread::stop_and_save(bool limited) {
  auto* rec = std::get_if<RecorderRecording>(&state_);
  if (!rec) return;
  RecorderRecording taken = std::move(*rec);
  // The state is idle before anything can fail, so each early return below leaves the thread ready
  // for a new start.
  state_ = RecorderIdle{};
  auto last = taken.capture->stop();
  taken.capture.reset();  // closes the device in every case
  if (!last) {
    post(std::move(taken.key), taken.seq,
         RecordingFailed{fmt::format("не удалось остановить запись: {}", last.error())});
    return;
  }
  // Stopping can hand over a last chunk, which is held to the same cap; losing part of it marks
  // the recording as limited.
  bool truncated = append_capped(taken.samples, *last, data_cap_) > 0;
  // Measured before the trim below: with an odd cap of 101, a full buffer shrinks to 100 bytes and
  // would no longer seem to have reached it.
  bool reached = taken.samples.size() >= data_cap_;
  if (taken.samples.size() % 2 != 0) taken.samples.pop_back();
  if (taken.samples.empty()) {
    post(std::move(taken.key), taken.seq, RecordingFailed{"запись пустая: ничего не записано"});
    return;
  }
  auto written = write_recording(ctx_.session_folder, taken.seq, taken.samples);
  if (!written) {
    post(std::move(taken.key), taken.seq,
         RecordingFailed{fmt::format("не удалось сохранить запись: {}", written.error())});
    return;
  }
  SavedRecording saved;
  saved.key = taken.key;
  saved.path = path_to_utf8(written->path);  // UTF-8 on every platform
  saved.file_name = written->file_name;
  saved.seq = taken.seq;
  saved.duration_ms = capture_duration_ms(taken.samples.size());
  saved.size_bytes = taken.samples.size() + kWavHeaderBytes;
  saved.limited = limited || truncated || reached;
  // Built before saved is moved into the state, since it copies from it.
  RecordingSaved event{saved.file_name, saved.duration_ms, saved.size_bytes, saved.limited};
  state_ = RecorderStopped{std::move(saved)};
  post(std::move(taken.key), taken.seq, std::move(event));
}

void RecorderThread::reset() {
  // Taking the state out first leaves the recorder idle whatever the visitor does; the capture
  // itself is destroyed with taken on return.
  RecorderState taken = std::exchange(state_, RecorderIdle{});
  std::visit(Overload{
                 [](RecorderIdle&) {},
                 [](RecorderRecording& r) {
                   if (r.capture) (void)r.capture->stop();
                 },
                 [](RecorderStopped& s) {
                   std::error_code ec;
                   fs::remove(fs::path(s.saved.path), ec);
                 },
                 [](RecorderSending& s) {
                   std::error_code ec;
                   fs::remove(fs::path(s.saved.path), ec);
                 },
             },
             taken);
}

void RecorderThread::cancel() {
  // Key and number are copied out because reset destroys the state that holds them. When idle
  // there is nothing to cancel and no event is posted.
  std::string key;
  std::uint64_t seq = 0;
  if (auto* r = std::get_if<RecorderRecording>(&state_)) {
    key = r->key;
    seq = r->seq;
  } else if (auto* s = std::get_if<RecorderStopped>(&state_)) {
    key = s->saved.key;
    seq = s->saved.seq;
  } else if (auto* s = std::get_if<RecorderSending>(&state_)) {
    key = s->saved.key;
    seq = s->saved.seq;
  } else {
    return;
  }
  reset();
  post(std::move(key), seq, RecordingCancelled{});
}

void RecorderThread::prepare(RecorderPrepareSend& c) {
  auto* s = std::get_if<RecorderStopped>(&state_);
  // Both number and key must match, so a request for an earlier recording or another dialog is
  // refused.
  if (!s || s->saved.seq != c.seq || s->saved.key != c.key) {
    (void)c.reply.send(std::unexpected(std::string("аудиозапись недоступна для отправки")));
    return;
  }
  // Two copies are needed: one stays in the state so that a later cancel or upload result can find
  // the file, the other goes to the caller.
  SavedRecording saved = s->saved;
  state_ = RecorderSending{saved};
  (void)c.reply.send(std::move(saved));  // a caller that gave up still leaves it Sending
}

// Unlike the send variant this leaves the state stopped, so the recording can be listened to again
// and still be sent.
void RecorderThread::prepare(RecorderPrepareListen& c) {
  auto* s = std::get_if<RecorderStopped>(&state_);
  if (!s || s->saved.seq != c.seq || s->saved.key != c.key) {
    (void)c.reply.send(std::unexpected(std::string("аудиозапись недоступна для прослушивания")));
    return;
  }
  (void)c.reply.send(s->saved);
}

void RecorderThread::send_finished(const RecorderSendFinished& c) {
  auto* s = std::get_if<RecorderSending>(&state_);
  // A result that arrives after a cancel, or for another number, is ignored.
  if (!s || s->saved.seq != c.seq) return;
  if (c.ok) {
    std::error_code ec;
    fs::remove(fs::path(s->saved.path), ec);
    state_ = RecorderIdle{};
    return;
  }
  // A failed upload keeps the file and makes it available for another send, listen or cancel.
  state_ = RecorderStopped{std::move(s->saved)};
}

void RecorderThread::quit() {
  // The capture is stopped and closed before its folder is removed.
  reset();
  remove_session_folder(ctx_.tmp_folder, ctx_.session_folder);
}

bool RecorderThread::handle(RecorderCommand command) {
  return std::visit(Overload{
                        [&](RecorderStart& c) {
                          start(std::move(c.key));
                          return true;
                        },
                        [&](RecorderStop&) {
                          stop_and_save(false);
                          return true;
                        },
                        [&](RecorderCancel&) {
                          cancel();
                          return true;
                        },
                        [&](RecorderPrepareSend& c) {
                          prepare(c);
                          return true;
                        },
                        [&](RecorderPrepareListen& c) {
                          prepare(c);
                          return true;
                        },
                        [&](RecorderSendFinished& c) {
                          send_finished(c);
                          return true;
                        },
                        [&](RecorderQuit&) {
                          quit();
                          return false;
                        },
                    },
                    command);
}

namespace {

// Blocks until a command comes or every sender is gone.
RecvResult<RecorderCommand> wait_for_command(Receiver<RecorderCommand>& commands) {
  // Wraps the blocking receive in the result type of the timed one, so the loop can choose between
  // them in one expression.
  std::optional<RecorderCommand> got = commands.recv();
  return {got ? RecvStatus::Value : RecvStatus::Closed, std::move(got)};
}

}  // namespace

void recorder_thread_main(Receiver<RecorderCommand> commands, RecorderThreadContext context) {
  RecorderThread thread(std::move(context));
  for (;;) {
    // Nothing to capture while not recording: the thread sleeps until a command comes.
    auto got = thread.recording()
                   ? commands.recv_until(std::chrono::steady_clock::now() + kRecorderTurnRecording)
                   : wait_for_command(commands);
    // Losing the last sender cleans up just as a quit command does.
    if (got.status == RecvStatus::Closed) {
      thread.quit();
      return;
    }
    // A timeout carries no command and falls through to the capture step.
    if (got.status == RecvStatus::Value && !thread.handle(std::move(*got.value))) return;
    // Checked again because the command may have started or ended a recording; a fresh start is
    // polled in the same turn.
    if (thread.recording()) thread.capture_step();
  }
}

}  // namespace qov
