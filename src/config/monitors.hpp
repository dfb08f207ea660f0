#pragma once
// Monitors of the desktop in a stable order (left edge, then top edge) and the display backend that
// enumerates them and moves the native window.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qov {

// Screen pixels of the virtual desktop; right and bottom lie just outside the monitor.
struct MonitorInfo {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool primary = false;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// 1-based position in the sorted monitor list.
using MonitorNumber = std::uint64_t;

// The toolkit's native window (an SDL_Window* on Linux, an HWND on Windows).
using NativeWindow = void*;

struct WindowRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  // In the system's enumeration order; a monitor the system cannot describe is left out.
  virtual std::vector<MonitorInfo> enumerate_monitors() = 0;
  virtual std::optional<WindowRect> window_rect(NativeWindow window) = 0;
  // The top-left corner of the client area, where `move_window` puts it.
  virtual std::optional<ScreenPoint> client_origin(NativeWindow window) {
    auto r = window_rect(window);
    if (!r) return std::nullopt;
    return ScreenPoint{r->left, r->top};
  }
  // Puts the client area's top-left corner at (x, y) without resizing, raising or activating it.
  virtual void move_window(NativeWindow window, std::int32_t x, std::int32_t y) = 0;
};

// SDL2's video subsystem on Linux, the monitor and window calls of Win32 on Windows.
std::unique_ptr<DisplayBackend> make_system_display_backend();

// Sorted stably by left, then top. Never fails; may be empty.
std::vector<MonitorInfo> list_monitors(DisplayBackend& backend);
std::vector<MonitorInfo> sort_monitors(std::vector<MonitorInfo> monitors);

bool point_on_any_monitor(std::span<const MonitorInfo> monitors, std::int32_t x, std::int32_t y);
// The first primary monitor's number; 1 when none is primary.
MonitorNumber primary_monitor_number(std::span<const MonitorInfo> monitors);
// The first non-primary monitor's number, with at least two monitors.
std::optional<MonitorNumber> first_secondary_monitor_number(std::span<const MonitorInfo> monitors);

// The "--list-monitors" output, one line per monitor.
std::string format_monitor_list(std::span<const MonitorInfo> monitors);

}  // namespace qov
