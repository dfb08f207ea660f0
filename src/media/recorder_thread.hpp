#pragma once
// Thread qov-record: one voice note at a time from the capture into a WAV file in the session folder.
// The state is a class of its own so that tests drive it turn by turn without a thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "media/capture_source.hpp"
#include "media/recorder_command.hpp"
#include "media/recording_event.hpp"
#include "util/channel.hpp"

namespace qov {

inline constexpr std::chrono::milliseconds kRecorderTurnRecording{20};
inline constexpr std::uint64_t kProgressStepMs = 100;

struct RecorderIdle {};
struct RecorderRecording {
  std::string key;
  AudioBytes samples;
  std::unique_ptr<CaptureSource> capture;
  std::uint64_t seq = 0;
  std::uint64_t last_progress_ms = 0;
};
struct RecorderStopped {
  SavedRecording saved;
};
struct RecorderSending {
  SavedRecording saved;
};
using RecorderState = std::variant<RecorderIdle, RecorderRecording, RecorderStopped, RecorderSending>;

// min(max_duration_ms × 96 000 ÷ 1000, max_size_bytes − 44), saturating at both ends.
std::uint64_t recorder_data_cap(std::uint64_t max_duration_ms, std::uint64_t max_size_bytes);

struct RecorderThreadContext {
  std::filesystem::path tmp_folder;
  std::filesystem::path session_folder;
  std::function<void(RecordingEvent)> on_event;
  CaptureFactory capture_factory;
  std::uint64_t max_duration_ms = 0;
  std::uint64_t max_size_bytes = 0;
};

class RecorderThread {
 public:
  explicit RecorderThread(RecorderThreadContext context);
  ~RecorderThread();
  RecorderThread(const RecorderThread&) = delete;
  RecorderThread& operator=(const RecorderThread&) = delete;

  // False once the thread is to end (Quit): then the session folder is gone.
  bool handle(RecorderCommand command);
  // Once per turn while recording.
  void capture_step();
  void quit();

  const RecorderState& state() const { return state_; }
  bool recording() const { return std::holds_alternative<RecorderRecording>(state_); }
  std::uint64_t data_cap() const { return data_cap_; }

 private:
  void post(std::string key, std::uint64_t seq, RecordingEventKind kind);
  void start(std::string key);
  void stop_and_save(bool limited);
  void reset();
  void cancel();
  void prepare(RecorderPrepareSend& c);
  void prepare(RecorderPrepareListen& c);
  void send_finished(const RecorderSendFinished& c);

  RecorderThreadContext ctx_;
  std::uint64_t data_cap_ = 0;
  std::uint64_t next_seq_ = 1;
  RecorderState state_;
};

// The body of thread qov-record: until Quit or until every sender is gone.
void recorder_thread_main(Receiver<RecorderCommand> commands, RecorderThreadContext context);

}  // namespace qov
