#pragma once
// Solid rectangles written straight into the window's surface, the pixels exactly as SDL's software
// renderer fills them. A rounded shape is thousands of one-pixel rectangles (its anti-aliased edge), and
// through the renderer each costs a command, its clipping and a blend-function lookup: far more than
// the pixel.
#include <cstdint>

struct SDL_Surface;
struct SDL_Rect;

namespace qov::ui {

struct FillColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
};

// True when `surface` holds pixels this fill writes (32-bit XRGB, the X server's 24-bit visual).
bool can_fill_directly(const SDL_Surface* surface);

// Fills `rect` within `clip` (the renderer's clip rectangle, in the surface's pixels): opaque colours as
// SDL_BLENDMODE_NONE, others blended as SDL_BLENDMODE_BLEND. The surface must pass can_fill_directly.
void fill_directly(SDL_Surface* surface, const SDL_Rect& rect, const SDL_Rect& clip, FillColor color);

}  // namespace qov::ui
