// The SDL window of an X11 window id: the process's SDL windows are few, so they are looked up by
// SDL window id.
#ifndef _WIN32
#include <SDL.h>

#include "startup/display_window.hpp"
#include "ui/native_handle.hpp"

namespace qov {

NativeWindow display_window_of(ui::WindowHandle handle) {
  if (handle.value == 0) return nullptr;
  for (Uint32 id = 1; id <= 64; ++id) {
    SDL_Window* w = SDL_GetWindowFromID(id);
    if (w != nullptr && ui::native_handle_of(w).value == handle.value) return w;
  }
  return nullptr;
}

}  // namespace qov
#endif
