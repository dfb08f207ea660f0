#pragma once
// SDL's stand-ins for a missing display ("dummy", "offscreen") draw nowhere: a window on them is a
// client that runs unseen. They serve only when SDL_VIDEODRIVER names them.
#include <optional>
#include <string>
#include <string_view>

namespace qov {

// Why the video driver SDL chose cannot show the window; none when it can or was asked for by name.
inline std::optional<std::string> refused_video_driver(std::string_view driver, const char* requested) {
  if (driver != "dummy" && driver != "offscreen") return std::nullopt;
  if (requested != nullptr && std::string_view(requested).find(driver) != std::string_view::npos)
    return std::nullopt;
  return "нет дисплея: DISPLAY и WAYLAND_DISPLAY не заданы или недоступны";
}

}  // namespace qov
