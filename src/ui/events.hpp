#pragma once
// Window events and the subscriptions an application gives the runtime.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/keys.hpp"
#include "ui/task.hpp"

namespace qov::ui {

struct WindowEvent {
  enum class Kind {
    Opened,
    Closed,
    CloseRequested,
    Moved,
    Resized,
    Focused,
    Unfocused,
    Rescaled,
    FileDropped,
    FileHovered,
    RedrawRequested
  };
  Kind kind = Kind::RedrawRequested;
  float x = 0;  // Moved: position; Resized: size (logical units)
  float y = 0;
  float scale = 1;   // Rescaled
  std::string path;  // FileDropped
};

enum class StreamStatus { Open, Ended };

template <class M>
struct Subscriptions {
  std::function<std::optional<M>(const KeyEvent&)> keyboard;
  std::function<std::optional<M>(WindowId)> window_opened;
  std::function<std::optional<M>(WindowId, const WindowEvent&)> window_events;
  // A custom stream, drained on the GUI thread after every wake-up; background threads call `wake_ui()`
  // after sending. Once it reports Ended it is not asked again.
  std::function<StreamStatus(std::vector<M>&)> stream;
};

// Wakes the GUI loop from any thread; a no-op while no window runs.
void wake_ui();

}  // namespace qov::ui
