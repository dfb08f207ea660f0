/*
 * Finds the native Win32 or X11 window, or returns an empty handle.
 */
#include "ui/native_handle.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

namespace qov::ui {

WindowHandle native_handle_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL reads this version before filling in the rest.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return {};
#ifdef _WIN32
  return {reinterpret_cast<std::uintptr_t>(info.info.win.window)};
#else
  if (info.subsystem == SDL_SYSWM_X11) return {static_cast<std::uintptr_t>(info.info.x11.window)};
  return {};
#endif
}

}  // namespace qov::ui
