/*
 * Captures the root window of the default X display as an RGBA image, looks for patches of a
 * matching colour in such images, and sends a window the request to close. save_x_screen and
 * find_pixels are thin layers over grab_x_screen and find_box. A display that cannot be opened
 * comes back as an empty optional or false. Calls that talk to X open their own connection and
 * close it again, so no state is shared between them.
 */
#include "main/x_screen.hpp"

// Before Xlib, whose macros (KeyPress, Window, ...) clash with the toolkit's names.
#include "ui/window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace qov::test {

std::optional<ui::RgbaImage> grab_x_screen() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return std::nullopt;
  const Window root = DefaultRootWindow(d);
  XWindowAttributes attrs;
  XGetWindowAttributes(d, root, &attrs);
  XImage* img = XGetImage(d, root, 0, 0, static_cast<unsigned>(attrs.width),
                          static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  std::optional<ui::RgbaImage> out;
  if (img != nullptr) {
    ui::RgbaImage rgba;
    rgba.width = attrs.width;
    rgba.height = attrs.height;
    rgba.pixels.resize(static_cast<std::size_t>(rgba.width) * static_cast<std::size_t>(rgba.height) * 4);
    for (int y = 0; y < rgba.height; ++y) {
      for (int x = 0; x < rgba.width; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        auto* px = &rgba.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba.width) +
                                 static_cast<std::size_t>(x)) *
                                4];
        // Red is taken from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, so 0x3366cc
        // becomes 51, 102, 204.
        px[0] = static_cast<std::uint8_t>((p >> 16) & 0xff);
        px[1] = static_cast<std::uint8_t>((p >> 8) & 0xff);
        px[2] = static_cast<std::uint8_t>(p & 0xff);
        px[3] = 255;
      }
    }
    XDestroyImage(img);
    out = std::move(rgba);
  }
  XCloseDisplay(d);
  return out;
}

bool save_x_screen(const std::string& path) {
  auto img = grab_x_screen();
  return img && ui::write_png(path, *img).has_value();
}

std::optional<ScreenBox> find_box(const ui::RgbaImage& image, const PixelMatch& match, int min_run,
                                  std::optional<ScreenBox> area) {
  // Box edges are inclusive, hence the -1. The clamping below cuts an area that reaches outside
  // the image, and one wholly outside matches nothing.
  const ScreenBox a = area.value_or(ScreenBox{0, 0, image.width - 1, image.height - 1});
  const int x0 = std::max(0, a.left), x1 = std::min(image.width - 1, a.right);
  const int y0 = std::max(0, a.top), y1 = std::min(image.height - 1, a.bottom);
  // Inverted start values let min and max take the first run as it is; right stays -1 when no run
  // counts.
  int left = image.width, top = image.height, right = -1, bottom = -1;
  for (int y = y0; y <= y1; ++y) {
    int run = 0;
    // Goes one step past x1, where hit stays false, so a run touching the edge is closed too. With
    // x1 = 9 and matches at 7 to 9, x = 10 sees run = 3 and records 7 to 9.
    for (int x = x0; x <= x1 + 1; ++x) {
      bool hit = false;
      if (x <= x1) {
        const auto* p = &image.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                       static_cast<std::size_t>(x)) *
                                      4];
        hit = match(p[0], p[1], p[2]);
      }
      if (hit) {
        ++run;
        continue;
      }
      // The second test keeps empty runs out when min_run is 0 or less.
      if (run >= min_run && run > 0) {
        left = std::min(left, x - run);
        right = std::max(right, x - 1);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
      run = 0;
    }
  }
  if (right < 0) return std::nullopt;
  return ScreenBox{left, top, right, bottom};
}

std::optional<ScreenPoint> find_pixels(const ui::RgbaImage& image, const PixelMatch& match, int min_run) {
  const auto box = find_box(image, match, min_run);
  if (!box) return std::nullopt;
  return ScreenPoint{(box->left + box->right) / 2, (box->top + box->bottom) / 2};
}

bool request_x_window_close(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask X delivers the event to the client that created the window.
  const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
  XFlush(d);
  XCloseDisplay(d);
  return sent;
}

}  // namespace qov::test
