/*
 * Runs the playback side: a loop takes one command at a time and, while something plays, wakes
 * regularly to poll the backend. A play command goes through fetch, private file, open and start,
 * and only then becomes the stored playback that pause, seek, stop and poll work on. Commands
 * carry the generation they were issued under, and it is compared with the shared counter again
 * after each slow step, so outdated work is dropped without an event. All state belongs to the one
 * thread that runs the loop; only the counter is shared.
 */
#include "media/voice_thread.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "config/file_io.hpp"
#include "media/m4a_probe.hpp"
#include "media/voice_file_name.hpp"
#include "util/overload.hpp"

namespace qov {
namespace fs = std::filesystem;

namespace {

void delete_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);  // a leftover goes with the session folder
}

}  // namespace

// A null clock is replaced here, so the other methods use the pointer without a check.
VoiceThread::VoiceThread(VoiceThreadContext context) : ctx_(std::move(context)) {
  if (!ctx_.clock) ctx_.clock = &system_clock();
}

VoiceThread::~VoiceThread() {
  close_playback();
}

// Without a counter every generation counts as stale, so no play command gets past its first
// check.
bool VoiceThread::current(std::uint64_t generation) const {
  return ctx_.generation && generation == ctx_.generation->load();
}

void VoiceThread::report(const VoicePlayRequest& request, std::uint64_t request_id, PlaybackState state,
                         std::uint64_t position_ms, std::uint64_t duration_ms,
                         std::optional<std::string> error) {
  if (!ctx_.on_event) return;
  PlaybackEvent event;
  event.dialog_id = request.dialog_id;
  event.file_name = request.file_name;
  event.error = std::move(error);
  event.request_id = request_id;
  event.file_id = request.file_id;
  event.position_ms = position_ms;
  event.duration_ms = duration_ms;
  event.state = state;
  ctx_.on_event(std::move(event));
}

void VoiceThread::emit_voice_error(const VoicePlayRequest& request, std::uint64_t request_id,
                                   std::string message) {
  report(request, request_id, PlaybackState::Failed, 0, request.duration_ms.value_or(0), std::move(message));
}

// Ends the playback silently, for cases where a newer command or shutdown replaces it. The backend
// is stopped and destroyed before the file is deleted, so it no longer uses the file by then. Only
// owned files are deleted; a local recording stays.
void VoiceThread::close_playback() {
  if (!playback_) return;
  Playback p = std::move(*playback_);
  playback_.reset();
  p.backend->stop();
  p.backend.reset();
  if (p.owns_file) delete_file(p.path);
}

// The reporting counterpart of close_playback. It dereferences playback_ unchecked, so callers
// must make sure one exists. The event goes out last, when the slot is already empty and the file
// cleaned up; the local copy keeps the request alive for it.
void VoiceThread::end_playback(PlaybackState state, std::uint64_t position_ms,
                               std::optional<std::string> error) {
  Playback p = std::move(*playback_);
  playback_.reset();
  p.backend->stop();
  p.backend.reset();
  if (p.owns_file) delete_file(p.path);
  report(p.request, p.request_id, state, position_ms, p.duration_ms, std::move(error));
}

void VoiceThread::finish_playback(std::string message) {
  if (!playback_) return;
  // The position has to be read first, because end_playback destroys the backend.
  std::uint64_t position = playback_->backend->position_ms();
  end_playback(PlaybackState::Failed, position, std::move(message));
}

std::unique_ptr<PlaybackBackend> VoiceThread::open_and_start(const VoicePlayRequest& request,
                                                             std::uint64_t request_id,
                                                             std::uint64_t generation, const fs::path& path,
                                                             bool owns_file, std::uint64_t& opened_duration) {
  // stop_first is set once play() has been tried, as even a failed start is stopped before the
  // backend goes.
  auto drop = [&](std::unique_ptr<PlaybackBackend>& backend, bool stop_first) {
    if (stop_first) backend->stop();
    backend.reset();
    if (owns_file) delete_file(path);
  };
  std::unique_ptr<PlaybackBackend> backend = ctx_.backend_factory();
  auto opened = backend->open(path);
  if (!opened) {
    drop(backend, false);
    if (current(generation)) emit_voice_error(request, request_id, std::move(opened.error()));
    return nullptr;
  }
  // Opening can take time, so a stop may have arrived meanwhile. Checking here avoids starting
  // sound that nobody wants any more; the check after play() catches a stop that came during the
  // start.
  if (!current(generation)) {
    drop(backend, false);
    return nullptr;
  }
  if (auto started = backend->play(); !started) {
    drop(backend, true);
    if (current(generation)) emit_voice_error(request, request_id, std::move(started.error()));
    return nullptr;
  }
  if (!current(generation)) {
    drop(backend, true);
    return nullptr;
  }
  opened_duration = *opened;
  return backend;
}

void VoiceThread::store(VoicePlayRequest request, fs::path path, bool owns_file,
                        std::unique_ptr<PlaybackBackend> backend, std::uint64_t request_id,
                        std::uint64_t generation, std::uint64_t duration_ms) {
  // One reading serves both times, so the start grace and the first report interval count from the
  // same moment.
  auto now = ctx_.clock->monotonic();
  Playback p;
  p.request = std::move(request);
  p.path = std::move(path);
  p.owns_file = owns_file;
  p.backend = std::move(backend);
  p.request_id = request_id;
  p.generation = generation;
  p.duration_ms = duration_ms;
  p.last_report = now;
  p.opened = now;
  playback_ = std::move(p);
  report(playback_->request, request_id, PlaybackState::Playing, 0, duration_ms);
}

// A stale command returns before anything is touched. A current one first silently closes what was
// playing, so even a request refused for its size leaves nothing playing.
void VoiceThread::play(VoicePlay c) {
  if (!current(c.generation)) return;
  close_playback();
  // The announced size is checked before the download, and the same limit is handed to the fetcher
  // for the real data. A file announced as 30 000 000 bytes is refused here, being over 26 214
  // 400.
  if (c.request.size > kVoiceSizeLimit) {
    emit_voice_error(c.request, c.request_id, format_audio_too_large(kVoiceSizeLimit));
    return;
  }
  report(c.request, c.request_id, PlaybackState::Preparing, 0, c.request.duration_ms.value_or(0));
  auto bytes = ctx_.fetcher(c.url, kVoiceSizeLimit);
  if (!bytes) {
    if (current(c.generation)) emit_voice_error(c.request, c.request_id, std::move(bytes.error()));
    return;
  }
  // The fetch blocks this thread, so this is the first chance to notice a stop or newer play
  // issued during it.
  if (!current(c.generation)) return;
  std::optional<std::uint64_t> probe = m4a_duration_ms(*bytes);
  // The request id in front keeps two downloads of the same name apart: "a.m4a" under request 12
  // becomes "12-a.m4a".
  fs::path path =
      ctx_.session_folder / fmt::format("{}-{}", c.request_id, safe_voice_file_name(c.request.file_name));
  if (auto written = write_private_file_bytes(path, *bytes); !written) {
    delete_file(path);  // no half-written file stays behind
    if (current(c.generation))
      emit_voice_error(c.request, c.request_id, fmt::format("временный файл: {}", written.error()));
    return;
  }
  // The probe and the write are done with the data, so the buffer, possibly many megabytes, is
  // released before playback instead of being held until play() returns.
  bytes->clear();
  bytes->shrink_to_fit();
  if (!current(c.generation)) {
    delete_file(path);
    return;
  }
  std::uint64_t opened_duration = 0;
  auto backend = open_and_start(c.request, c.request_id, c.generation, path, true, opened_duration);
  if (!backend) return;
  // Zero means unknown. The backend's figure wins, then the probe's, then the one in the request:
  // with 0 from the backend and 4200 from the probe, the result is 4200.
  std::uint64_t duration = opened_duration != 0   ? opened_duration
                           : probe && *probe != 0 ? *probe
                                                  : c.request.duration_ms.value_or(0);
  store(std::move(c.request), std::move(path), true, std::move(backend), c.request_id, c.generation,
        duration);
}

// Follows the same steps as play() without the download. The file is passed on as not owned, so
// neither a failure nor the end of playback deletes it.
void VoiceThread::play_local(VoicePlayLocal c) {
  if (!current(c.generation)) return;
  close_playback();
  if (c.request.size > kVoiceSizeLimit) {
    emit_voice_error(c.request, c.request_id, format_audio_too_large(kVoiceSizeLimit));
    return;
  }
  report(c.request, c.request_id, PlaybackState::Preparing, 0, c.request.duration_ms.value_or(0));
  fs::path path = path_from_utf8(c.path);
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link is refused like a missing file or a
  // folder.
  auto status = fs::symlink_status(path, ec);
  if (ec || status.type() != fs::file_type::regular) {
    if (current(c.generation)) emit_voice_error(c.request, c.request_id, "файл записи не найден");
    return;
  }
  std::uint64_t opened_duration = 0;
  auto backend = open_and_start(c.request, c.request_id, c.generation, path, false, opened_duration);
  if (!backend) return;
  std::uint64_t duration = opened_duration != 0 ? opened_duration : c.request.duration_ms.value_or(0);
  store(std::move(c.request), std::move(path), false, std::move(backend), c.request_id, c.generation,
        duration);
}

// Acts only for the dialog that is playing and only from the opposite state, so a repeated pause
// changes and reports nothing. A backend failure ends the playback as Failed.
void VoiceThread::pause_or_resume(const std::string& dialog_id, bool pause) {
  if (!playback_ || playback_->request.dialog_id != dialog_id) return;
  PlaybackState from = pause ? PlaybackState::Playing : PlaybackState::Paused;
  if (playback_->state != from) return;
  auto done = pause ? playback_->backend->pause() : playback_->backend->resume();
  if (!done) {
    finish_playback(std::move(done.error()));
    return;
  }
  Playback& p = *playback_;
  p.state = pause ? PlaybackState::Paused : PlaybackState::Playing;
  p.last_position_ms = p.backend->position_ms();
  // Restarting the interval keeps poll() from sending a progress event right after this one.
  p.last_report = ctx_.clock->monotonic();
  report(p.request, p.request_id, p.state, p.last_position_ms, p.duration_ms);
}

void VoiceThread::seek(VoiceSeek c) {
  if (!playback_) return;
  Playback& p = *playback_;
  // The request, dialog and file must all match, so a late seek meant for an earlier playback
  // cannot move the present one. With an unknown duration there is no range to clamp to, and the
  // seek is ignored.
  if (p.request_id != c.request_id || p.request.dialog_id != c.dialog_id || p.request.file_id != c.file_id ||
      p.duration_ms == 0 || !current(p.generation))
    return;
  // A seek to 90 000 ms in a 60 000 ms file goes to 60 000.
  std::uint64_t target = std::min(c.position_ms, p.duration_ms);
  auto moved = p.backend->set_position(target);
  if (moved) {
    p.last_position_ms = target;
    p.last_report = ctx_.clock->monotonic();
    if (current(p.generation)) report(p.request, p.request_id, p.state, target, p.duration_ms);
    return;
  }
  // A failed seek does not end playback: the event repeats the unchanged state and last known
  // position, with the error text added.
  if (current(p.generation))
    report(p.request, p.request_id, p.state, p.last_position_ms, p.duration_ms,
           fmt::format("Не удалось перемотать аудио: {}", moved.error()));
}

// Needs a stored playback; handle() checks that before calling.
void VoiceThread::stop() {
  std::uint64_t position = playback_->backend->position_ms();
  end_playback(PlaybackState::Ended, position, std::nullopt);
}

VoiceThread::After VoiceThread::handle(VoiceCommand command) {
  return std::visit(Overload{
                        [&](VoiceSeek& c) {
                          seek(std::move(c));
                          return After::Poll;
                        },
                        [&](VoicePlay& c) {
                          play(std::move(c));
                          return After::Poll;
                        },
                        [&](VoiceFail& c) {
                          // What plays is closed even if the failure itself is outdated; only the
                          // error event depends on the generation.
                          close_playback();
                          if (current(c.generation))
                            emit_voice_error(c.request, c.request_id, std::move(c.message));
                          return After::Poll;
                        },
                        [&](VoicePause& c) {
                          pause_or_resume(c.dialog_id, true);
                          return After::Poll;
                        },
                        [&](VoiceResume& c) {
                          pause_or_resume(c.dialog_id, false);
                          return After::Poll;
                        },
                        [&](VoicePlayLocal& c) {
                          play_local(std::move(c));
                          return After::Poll;
                        },
                        [&](VoiceStop&) {
                          if (!playback_) return After::NextTurn;
                          stop();
                          return After::Poll;
                        },
                        [&](VoiceQuit&) {
                          close_playback();
                          return After::Quit;
                        },
                    },
                    command);
}

void VoiceThread::poll() {
  if (!playback_) return;
  Playback& p = *playback_;
  // Catches a counter raised by a command still waiting in the channel. The close is silent.
  if (!current(p.generation)) {
    close_playback();
    return;
  }
  auto now = ctx_.clock->monotonic();
  switch (p.backend->state()) {
    case BackendState::Playing:
      p.has_played = true;
      [[fallthrough]];
    case BackendState::Paused: {
      if (std::uint64_t d = p.backend->duration_ms(); d != 0) p.duration_ms = d;
      std::uint64_t position = p.backend->position_ms();
      // Progress is sent only if the position moved and 250 ms have passed. With idle turns of 100
      // ms, that means roughly every third turn.
      if (position != p.last_position_ms && now - p.last_report >= kVoiceReportInterval) {
        p.last_position_ms = position;
        p.last_report = now;
        report(p.request, p.request_id, p.state, position, p.duration_ms);
      }
      return;
    }
    case BackendState::Stopped:
      // A backend may still say Stopped just after the start. Until it has been seen playing, that
      // is tolerated for 1500 ms; afterwards Stopped is treated like Ended.
      if (!p.has_played && now - p.opened < kVoiceStartGrace) return;  // not started yet
      [[fallthrough]];
    case BackendState::Ended: {
      std::uint64_t position = p.backend->position_ms();
      end_playback(PlaybackState::Ended, position, std::nullopt);
      return;
    }
    case BackendState::Error:
      end_playback(PlaybackState::Failed, 0, "ошибка воспроизведения аудио");
      return;
  }
}

namespace {

// Blocks until a command comes or every sender is gone.
RecvResult<VoiceCommand> wait_for_command(Receiver<VoiceCommand>& commands) {
  std::optional<VoiceCommand> got = commands.recv();
  // Braced initialisers are evaluated left to right, so the status is decided before the value is
  // moved out.
  return {got ? RecvStatus::Value : RecvStatus::Closed, std::move(got)};
}

}  // namespace

void voice_thread_main(Receiver<VoiceCommand> commands, VoiceThreadContext context) {
  VoiceThread thread(std::move(context));
  for (;;) {
    // Nothing to watch while nothing plays: the thread sleeps until a command comes.
    auto got = thread.has_playback() ? commands.recv_until(std::chrono::steady_clock::now() + kVoiceTurn)
                                     : wait_for_command(commands);
    if (got.status == RecvStatus::Closed) return;  // the destructor closes what plays
    if (got.status == RecvStatus::Value) {
      switch (thread.handle(std::move(*got.value))) {
        case VoiceThread::After::Quit:
          return;
        // This continue belongs to the outer loop and skips poll(), while the break below leaves
        // only the switch and reaches it.
        case VoiceThread::After::NextTurn:
          continue;
        case VoiceThread::After::Poll:
          break;
      }
    }
    // A receive that timed out also ends up here, which is how progress and the end of a file are
    // noticed without any command.
    thread.poll();
  }
}

}  // namespace qov
