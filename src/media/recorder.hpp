#pragma once
// The recorder handle the worker owns: starts thread qov-record, sends it commands, waits up to 3 s
// for the answers to send and listen requests, and on release stops the thread and removes this
// process's working folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "media/capture_source.hpp"
#include "media/recorder_command.hpp"
#include "media/recording_event.hpp"
#include "media/session_folders.hpp"
#include "util/channel.hpp"

namespace qov {

using RecordingCallback = std::function<void(RecordingEvent)>;

inline constexpr std::string_view kRecordingTmpFolder = "recording-tmp";
inline constexpr std::uint64_t kMaxRecordingMs = 120'000;
inline constexpr std::uint64_t kMaxRecordingBytes = 26'214'400;

class Recorder {
 public:
  Recorder(Sender<RecorderCommand> sender, WorkingFolders folders, std::thread thread);
  Recorder(Recorder&& other) noexcept;  // the moved-from handle shuts nothing down
  Recorder& operator=(Recorder&&) = delete;
  Recorder(const Recorder&) = delete;
  ~Recorder();  // recorder_shutdown

  const Sender<RecorderCommand>& sender() const { return sender_; }
  const std::filesystem::path& tmp_folder() const { return folders_.tmp; }
  const std::filesystem::path& session_folder() const { return folders_.session; }

  friend void recorder_shutdown(Recorder& recorder);

 private:
  Sender<RecorderCommand> sender_;
  WorkingFolders folders_;
  std::optional<std::thread> thread_;
};

Recorder start_recorder(const std::filesystem::path& base_folder, RecordingCallback on_event,
                        CaptureFactory capture_factory, std::uint64_t max_duration_ms,
                        std::uint64_t max_size_bytes);
// The same with the platform's capture (new_capture_factory).
Recorder start_recorder(const std::filesystem::path& base_folder, RecordingCallback on_event,
                        std::uint64_t max_duration_ms, std::uint64_t max_size_bytes);

void recorder_start(const Recorder& recorder, std::string key);
void recorder_stop(const Recorder& recorder);
void recorder_cancel(const Recorder& recorder);
// After the upload of a prepared recording: ok deletes it, not ok keeps it for another try.
void recorder_finish_send(const Recorder& recorder, std::uint64_t seq, bool ok);
// "поток записи недоступен" when the thread is gone; "таймаут подготовки отправки" when no answer
// comes within 3 s, and then the recording is handed back (as after a failed upload).
std::expected<SavedRecording, std::string> recorder_prepare_send(const Recorder& recorder, std::uint64_t seq,
                                                                 std::string key);
std::expected<SavedRecording, std::string> recorder_prepare_listen(const Recorder& recorder,
                                                                   std::uint64_t seq, std::string key);
// Cancel, Quit, join, remove the session folder (and recording-tmp when empty). Also run by the
// destructor; a second call does nothing.
void recorder_shutdown(Recorder& recorder);

}  // namespace qov
