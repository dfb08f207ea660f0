#pragma once
// The display backend's window for the GUI's native handle: the HWND itself on Windows, the SDL window
// whose X11 window it is here.
#include "config/monitors.hpp"
#include "ui/task.hpp"

namespace qov {

// Null when no window of this process has that handle.
NativeWindow display_window_of(ui::WindowHandle handle);

}  // namespace qov
