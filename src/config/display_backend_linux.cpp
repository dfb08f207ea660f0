// Display backend over SDL2's video subsystem.
// Implements: monitor rectangles (SDL_GetDisplayBounds), window size and move (SDL window calls).
// Not implemented: a primary-monitor flag from the system; SDL lists the primary display first, so
// display 0 counts as primary. Window rectangles are client areas, matching SDL_SetWindowPosition.
#ifndef _WIN32
#include <SDL.h>

#include <cstdlib>

#include "config/monitors.hpp"
#include "util/video_driver.hpp"
#include "util/x_errors.hpp"

namespace qov {

namespace {

class SdlDisplayBackend final : public DisplayBackend {
 public:
  // Keeps the video subsystem up while it lives: the window opened meanwhile uses the same one.
  SdlDisplayBackend() {
    // SDL keeps the X error handler it finds at its first start and puts that one back when it ends.
    tolerate_late_x_wakeups();
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (refused_video_driver(driver ? driver : "", std::getenv("SDL_VIDEODRIVER"))) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return;
    }
    owns_video_ = true;
  }
  ~SdlDisplayBackend() override {
    if (owns_video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SdlDisplayBackend(const SdlDisplayBackend&) = delete;
  SdlDisplayBackend& operator=(const SdlDisplayBackend&) = delete;

  std::vector<MonitorInfo> enumerate_monitors() override {
    std::vector<MonitorInfo> out;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return out;
    int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
      SDL_Rect r;
      if (SDL_GetDisplayBounds(i, &r) != 0) continue;
      out.push_back(MonitorInfo{r.x, r.y, static_cast<std::int32_t>(std::int64_t{r.x} + r.w),
                                static_cast<std::int32_t>(std::int64_t{r.y} + r.h), i == 0});
    }
    return out;
  }

  std::optional<WindowRect> window_rect(NativeWindow window) override {
    auto* w = static_cast<SDL_Window*>(window);
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &width, &height);
    if (width <= 0 || height <= 0) return std::nullopt;
    return WindowRect{x, y, x + width, y + height};
  }

  void move_window(NativeWindow window, std::int32_t x, std::int32_t y) override {
    // SDL puts the client area at (x, y) only once it knows the window manager's frame; the frame's
    // size is among the X events not read yet, and without it the frame, not the client area, would
    // land there (the window would creep down by its title bar on every start).
    SDL_PumpEvents();
    SDL_SetWindowPosition(static_cast<SDL_Window*>(window), x, y);
  }

 private:
  bool owns_video_ = false;
};

}  // namespace

std::unique_ptr<DisplayBackend> make_system_display_backend() {
  return std::make_unique<SdlDisplayBackend>();
}

}  // namespace qov
#endif
