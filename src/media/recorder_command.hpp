#pragma once
// The commands of the recorder thread, in the order the thread knows them.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "media/recording_event.hpp"
#include "util/channel.hpp"

namespace qov {

// A saved recording, or the recorder's refusal text.
using RecorderReply = std::expected<SavedRecording, std::string>;

struct RecorderStart {
  std::string key;  // opaque to the recorder; the worker passes the open dialog's id
};
struct RecorderStop {};
struct RecorderCancel {};
struct RecorderPrepareSend {
  std::uint64_t seq = 0;
  std::string key;
  OneShotSender<RecorderReply> reply;
};
struct RecorderPrepareListen {
  std::uint64_t seq = 0;
  std::string key;
  OneShotSender<RecorderReply> reply;
};
struct RecorderSendFinished {
  bool ok = false;  // the upload succeeded
  std::uint64_t seq = 0;
};
struct RecorderQuit {};

using RecorderCommand = std::variant<RecorderStart, RecorderStop, RecorderCancel, RecorderPrepareSend,
                                     RecorderPrepareListen, RecorderSendFinished, RecorderQuit>;

}  // namespace qov
