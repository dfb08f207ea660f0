#pragma once
// Kept apart: the X11 headers that SDL_syswm.h pulls in define macros (KeyPress, Window) that clash with
// ours.

#include "ui/task.hpp"

struct SDL_Window;

namespace qov::ui {

WindowHandle native_handle_of(SDL_Window* window);

}  // namespace qov::ui
