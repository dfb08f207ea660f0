#pragma once
// The test's X screen ($DISPLAY): its picture, for probing what the client shows and for a screenshot
// next to a failure, and the close request a window manager would send.
#include <functional>
#include <optional>
#include <string>

#include "ui/image.hpp"

namespace qov::test {

std::optional<ui::RgbaImage> grab_x_screen();
// Writes the screen to `path` as PNG; false when there is no screen or the file cannot be written.
bool save_x_screen(const std::string& path);

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

struct ScreenBox {
  int left = 0;
  int top = 0;
  int right = 0;  // inclusive
  int bottom = 0;
};

using PixelMatch = std::function<bool(int r, int g, int b)>;

// The bounding box of the pixels that `match` (R, G, B) and lie in a horizontal run of at least `min_run`
// such pixels (so thin glyphs of a similar colour do not count), within `area` (the whole image when
// none); none when none do.
std::optional<ScreenBox> find_box(const ui::RgbaImage& image, const PixelMatch& match, int min_run = 1,
                                  std::optional<ScreenBox> area = std::nullopt);
// The centre of that box.
std::optional<ScreenPoint> find_pixels(const ui::RgbaImage& image, const PixelMatch& match, int min_run = 1);

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
bool request_x_window_close(unsigned long window);

}  // namespace qov::test
