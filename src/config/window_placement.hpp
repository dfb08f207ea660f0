#pragma once
// Where the main window opens: a "--pos" point, a monitor from "--monitor"/QOV_MONITOR, the point
// saved in "window.pos" while it is still on a monitor, or the first secondary monitor.
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "config/data_dir.hpp"
#include "config/monitors.hpp"

namespace qov {

class Env;

struct WindowPlacement {
  struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Position&, const Position&) = default;
  };
  struct Monitor {
    MonitorNumber n = 1;
    friend bool operator==(const Monitor&, const Monitor&) = default;
  };
  std::variant<Position, Monitor> value;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

inline constexpr std::string_view kWindowPosFile = "window.pos";

// The saved point when the file reads as two signed 32-bit numbers and the point lies on a monitor.
std::optional<ScreenPoint> load_window_position(const DataDir& data_dir,
                                                std::span<const MonitorInfo> monitors);

// Writes "x y\n", creating the data directory when needed.
std::expected<void, std::string> save_window_position(const DataDir& data_dir, std::int32_t x,
                                                      std::int32_t y);

// Moves the window as placed and returns its new top-left corner; a monitor number out of range is
// reported on `err` and leaves the window alone.
std::optional<ScreenPoint> apply_window_placement(DisplayBackend& backend, NativeWindow window,
                                                  const WindowPlacement& placement, std::ostream& err);
std::optional<ScreenPoint> apply_window_placement(DisplayBackend& backend, NativeWindow window,
                                                  const WindowPlacement& placement);

// The start-up choice, first present wins: "--pos", the monitor selector, "window.pos", the first
// secondary monitor.
std::optional<WindowPlacement> choose_window_placement(std::span<const std::string> args, const Env& env,
                                                       const DataDir& data_dir,
                                                       std::span<const MonitorInfo> monitors);

}  // namespace qov
