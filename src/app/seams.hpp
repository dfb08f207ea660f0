#pragma once
// What the application state reaches outside itself, each behind one small interface so that the
// update step stays a pure function of its inputs: the worker's command channel, the avatar
// loader, the fast history, the shared player and recorder controls, the clock, the UUID source,
// the browser and the window position file. Main wires the real ones; tests wire fakes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/file_picker.hpp"
#include "config/window_placement.hpp"
#include "media/playback_event.hpp"
#include "ui/task.hpp"
#include "util/channel.hpp"
#include "util/clock.hpp"
#include "util/uuid.hpp"
#include "worker/worker_command.hpp"

namespace qov {

// The sending side of the worker's command channel. False: the worker is gone (or never ran) and
// the command was dropped.
class CommandSink {
 public:
  virtual ~CommandSink() = default;
  virtual bool send(WorkerCommand command) = 0;
};

// The avatar thread's request channel; a request is the picture's URL.
class AvatarRequestSink {
 public:
  virtual ~AvatarRequestSink() = default;
  virtual bool request(std::string url) = 0;
};

// The fast history thread: the open request of a dialog switch and the account it reads for.
class FastHistoryLink {
 public:
  virtual ~FastHistoryLink() = default;
  virtual void request_open(const std::string& dialog_id, std::uint64_t generation) = 0;
  virtual void set_user(std::optional<std::int64_t> user_id) = 0;
  // Waits at most `limit` until the open request of `generation` is answered (its result, if any, is
  // then on its way to the GUI). False: no answer in time.
  virtual bool wait_answer(std::uint64_t /*generation*/, std::chrono::milliseconds /*limit*/) {
    return false;
  }
};

// The shared player and recorder controls the GUI drives directly, without the worker.
class MediaLink {
 public:
  virtual ~MediaLink() = default;
  virtual void player_stop() = 0;
  virtual void player_pause(const std::string& dialog_id) = 0;
  virtual void player_resume(const std::string& dialog_id) = 0;
  virtual void player_seek(const SeekTarget& target) = 0;
  virtual std::optional<std::uint64_t> player_generation() = 0;
  virtual void recorder_stop() = 0;
  virtual void recorder_cancel() = 0;
};

// A command sink over the worker's channel.
class ChannelCommandSink final : public CommandSink {
 public:
  explicit ChannelCommandSink(Sender<WorkerCommand> sender) : sender_(std::move(sender)) {}
  bool send(WorkerCommand command) override { return sender_.send(std::move(command)).has_value(); }

 private:
  Sender<WorkerCommand> sender_;
};

// Process-wide values and the platform services the update step calls. Every member has a
// working default except the window ones, which do nothing until main sets them.
struct AppEnv {
  const Clock* clock = &system_clock();
  UuidSource new_uuid = system_uuid_source();
  bool lock_dialog_mode = false;  // --lock-dialog
  bool open_info = false;         // --open-info
  // Opens an http(s) link in the default browser; failures are ignored.
  std::function<void(const std::string&)> open_link;
  // The start-up placement main chose, applied once the native window handle is known.
  std::optional<WindowPlacement> placement;
  std::function<std::optional<ScreenPoint>(ui::WindowHandle, const WindowPlacement&)> apply_placement;
  // Writes "window.pos" below the data directory; failures are ignored.
  std::function<void(std::int32_t x, std::int32_t y)> save_position;
  // Where the window's client area is now, in the units `apply_placement` takes.
  std::function<std::optional<ScreenPoint>(ui::WindowHandle)> window_position;
  // The attachment dialog; it runs in a background task.
  std::shared_ptr<FilePicker> file_picker = native_file_picker();
};

}  // namespace qov
