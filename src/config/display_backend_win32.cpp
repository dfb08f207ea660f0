// Display backend over the Win32 monitor and window calls.
// Implements: EnumDisplayMonitors + GetMonitorInfoW (full rectangle, primary flag), GetWindowRect,
// the client area's origin, SetWindowPos of the client area without resizing, z-order change or activation.
#ifdef _WIN32
#include <windows.h>

#include "config/monitors.hpp"

namespace qov {

namespace {

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* out = reinterpret_cast<std::vector<MonitorInfo>*>(data);
  MONITORINFO info{};
  info.cbSize = sizeof(MONITORINFO);
  if (GetMonitorInfoW(monitor, &info)) {
    const RECT& r = info.rcMonitor;
    out->push_back(MonitorInfo{r.left, r.top, r.right, r.bottom, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  }
  return TRUE;
}

class Win32DisplayBackend final : public DisplayBackend {
 public:
  std::vector<MonitorInfo> enumerate_monitors() override {
    std::vector<MonitorInfo> out;
    EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&out));
    return out;
  }

  std::optional<WindowRect> window_rect(NativeWindow window) override {
    RECT r;
    if (!GetWindowRect(static_cast<HWND>(window), &r)) return std::nullopt;
    return WindowRect{r.left, r.top, r.right, r.bottom};
  }

  // The client area, as SDL reports the window's moves: what is saved is what is restored.
  std::optional<ScreenPoint> client_origin(NativeWindow window) override {
    POINT origin{0, 0};
    if (!ClientToScreen(static_cast<HWND>(window), &origin)) return std::nullopt;
    return ScreenPoint{origin.x, origin.y};
  }

  // Puts the client area, not the frame, at (x, y).
  void move_window(NativeWindow window, std::int32_t x, std::int32_t y) override {
    const HWND hwnd = static_cast<HWND>(window);
    RECT frame;
    POINT origin{0, 0};
    LONG dx = 0, dy = 0;  // the frame's left and top edges beside the client area
    if (GetWindowRect(hwnd, &frame) && ClientToScreen(hwnd, &origin)) {
      dx = origin.x - frame.left;
      dy = origin.y - frame.top;
    }
    SetWindowPos(hwnd, nullptr, x - dx, y - dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
};

}  // namespace

std::unique_ptr<DisplayBackend> make_system_display_backend() {
  return std::make_unique<Win32DisplayBackend>();
}

}  // namespace qov
#endif
