/*
 * Reads colours out of a screenshot, searches a node tree and puts synthetic input on SDL's event
 * queue, so a test can drive a window and check what it drew. The push functions only queue
 * events: nothing reacts until the program polls SDL. The searches return pointers into the tree
 * they are given, which must outlive them.
 */
#include "ui/screen_probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qov::test {

Pixel pixel_at(const ui::RgbaImage& img, float x, float y) {
  const int ix = static_cast<int>(x);
  const int iy = static_cast<int>(y);
  if (ix < 0 || iy < 0 || ix >= img.width || iy >= img.height) return {-1, -1, -1};
  // Rows lie one after another, four bytes a pixel: in an image 100 wide, (3, 2) starts at byte (2
  // * 100 + 3) * 4 = 812. The fourth byte, alpha, is left out.
  const std::size_t i = (static_cast<std::size_t>(iy) * static_cast<std::size_t>(img.width) + ix) * 4;
  return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]};
}

::testing::AssertionResult colour_near(Pixel got, std::uint32_t hex, int tolerance) {
  const Pixel want{static_cast<int>((hex >> 16) & 0xFF), static_cast<int>((hex >> 8) & 0xFF),
                   static_cast<int>(hex & 0xFF)};
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  char buf[64];
  // A channel of -1, from a point outside the image, prints as FFFFFFFF; three of those still fit
  // in the buffer.
  std::snprintf(buf, sizeof buf, "got #%02X%02X%02X, want #%06X", got.r, got.g, got.b, hex);
  return ::testing::AssertionFailure() << buf;
}

const ui::Node* find_node(const ui::Node& root, const std::function<bool(const ui::Node&)>& pred) {
  if (pred(root)) return &root;
  for (const ui::Node& c : root.children) {
    if (const ui::Node* f = find_node(c, pred)) return f;
  }
  return nullptr;
}

const ui::Node* find_by_background(const ui::Node& root, ui::Color background) {
  return find_node(root, [&](const ui::Node& n) {
    return n.kind == ui::NodeKind::Container && n.style && n.style->background == background;
  });
}

void push_key(SDL_Keycode sym, SDL_Scancode code, Uint32 type, Uint16 mod) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = code;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

void push_text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // The event is zeroed and the copy stops one byte short, so the text stays terminated; longer
  // text is cut.
  std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
  SDL_PushEvent(&e);
}

void push_click(SDL_Window* window, float x, float y) {
  SDL_WarpMouseInWindow(window, static_cast<int>(x), static_cast<int>(y));
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.windowID = SDL_GetWindowID(window);
    e.button.x = static_cast<int>(x);
    e.button.y = static_cast<int>(y);
    SDL_PushEvent(&e);
  }
}

void push_wheel(SDL_Window* window, float x, float y, int clicks) {
  SDL_WarpMouseInWindow(window, static_cast<int>(x), static_cast<int>(y));
  // The event carries no pointer position here, so the warp above is what places the wheel over
  // (x, y).
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = SDL_GetWindowID(window);
  e.wheel.y = clicks;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  SDL_PushEvent(&e);
}

}  // namespace qov::test
