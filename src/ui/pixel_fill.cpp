/*
 * Writes solid rectangles into a 32-bit surface without going through a renderer. A caller first
 * asks whether the surface qualifies, then fills; the fill itself does not check again. The
 * rectangle is cut to the clip and the surface, then either copied row by row when opaque, skipped
 * when fully transparent, or blended per pixel.
 */
#include "ui/pixel_fill.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace qov::ui {
namespace {

// SDL's own rounding for blended fills (SDL_draw.h).
constexpr unsigned mul(unsigned a, unsigned b) {
  return a * b / 255;
}

}  // namespace

bool can_fill_directly(const SDL_Surface* surface) {
  return surface != nullptr && surface->format != nullptr &&
         surface->format->format == SDL_PIXELFORMAT_RGB888 && !SDL_MUSTLOCK(surface) &&
         surface->pixels != nullptr;
}

void fill_directly(SDL_Surface* surface, const SDL_Rect& rect, const SDL_Rect& clip, FillColor color) {
  const int x0 = std::max({rect.x, clip.x, 0});
  const int y0 = std::max({rect.y, clip.y, 0});
  // Right and bottom edges are exclusive: x -5 with width 20 under a clip of 0 to 10 fills columns
  // 0 to 9.
  const int x1 = std::min({rect.x + rect.w, clip.x + clip.w, surface->w});
  const int y1 = std::min({rect.y + rect.h, clip.y + clip.h, surface->h});
  if (x1 <= x0 || y1 <= y0) return;
  auto* base = static_cast<std::uint8_t*>(surface->pixels);
  if (color.a == 255) {
    const std::uint32_t pixel = (std::uint32_t{color.r} << 16) | (std::uint32_t{color.g} << 8) | color.b;
    // Pitch counts bytes and may exceed the visible width, so the row offset is added before the
    // cast.
    auto* first =
        reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y0) * surface->pitch) + x0;
    std::fill(first, first + (x1 - x0), pixel);
    // The rows below are copies of the first: memcpy moves wide words, the loop above one pixel at a time.
    for (int y = y0 + 1; y < y1; ++y) {
      auto* row =
          reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y) * surface->pitch) + x0;
      std::memcpy(row, first, static_cast<std::size_t>(x1 - x0) * sizeof(std::uint32_t));
    }
    return;
  }
  if (color.a == 0) return;
  // Red 200 at alpha 128 over 100 gives 100 + 49 = 149. Both products round down, so a sum never
  // passes 255 and cannot carry into the next channel.
  const unsigned inva = 255u - color.a;
  const unsigned r = mul(color.r, color.a);
  const unsigned g = mul(color.g, color.a);
  const unsigned b = mul(color.b, color.a);
  for (int y = y0; y < y1; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y) * surface->pitch);
    for (int x = x0; x < x1; ++x) {
      const std::uint32_t d = row[x];
      row[x] = ((mul(inva, (d >> 16) & 0xFF) + r) << 16) | ((mul(inva, (d >> 8) & 0xFF) + g) << 8) |
               (mul(inva, d & 0xFF) + b);
    }
  }
}

}  // namespace qov::ui
