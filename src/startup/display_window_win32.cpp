// On Windows the GUI's native handle is the HWND the display backend moves.
#ifdef _WIN32
#include <windows.h>

#include "startup/display_window.hpp"

namespace qov {

NativeWindow display_window_of(ui::WindowHandle handle) {
  return reinterpret_cast<HWND>(handle.value);
}

}  // namespace qov
#endif
