/*
 * Scales an RGBA image to an exact pixel size, then lowers the alpha of pixels in the corner zones
 * by the share of each that lies outside the rounded rectangle. Unusable input, an oversized
 * target or an empty resize result gives an empty vector.
 */
#include "ui/image_prep.hpp"

#include <algorithm>
#include <cmath>

#include "util/area_resize.hpp"

namespace qov::ui {
namespace {

// The sides are widened to size_t before multiplying, as 30000 × 30000 × 4 would overflow a 32-bit
// int. Surplus bytes are accepted.
bool valid(const RgbaImage& img) {
  return img.width > 0 && img.height > 0 &&
         img.pixels.size() >= static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4;
}

// Share of pixel (x, y) inside the rounded rectangle 0..w × 0..h, from 4 × 4 samples.
float coverage(int x, int y, int w, int h, const Radius& r) {
  const float limit = static_cast<float>(std::min(w, h)) * 0.5f;
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4;
      const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4;
      // A sample is cut only beyond the arc's centre on both axes and farther from it than the
      // radius. Radii stop at half the shorter side, so neighbouring arcs cannot overlap.
      auto out_of = [&](float radius, float cx, float cy, bool left, bool top) {
        radius = std::clamp(radius, 0.0f, limit);
        if (radius <= 0) return false;
        const bool in_corner = (left ? px < cx : px > cx) && (top ? py < cy : py > cy);
        return in_corner && (px - cx) * (px - cx) + (py - cy) * (py - cy) > radius * radius;
      };
      const float fw = static_cast<float>(w);
      const float fh = static_cast<float>(h);
      const float tl = std::clamp(r.top_left, 0.0f, limit);
      const float tr = std::clamp(r.top_right, 0.0f, limit);
      const float br = std::clamp(r.bottom_right, 0.0f, limit);
      const float bl = std::clamp(r.bottom_left, 0.0f, limit);
      const bool outside = out_of(tl, tl, tl, true, true) || out_of(tr, fw - tr, tr, false, true) ||
                           out_of(br, fw - br, fh - br, false, false) || out_of(bl, bl, fh - bl, true, false);
      if (!outside) ++inside;
    }
  }
  return static_cast<float>(inside) / 16.0f;
}

}  // namespace

std::vector<std::uint8_t> prepare_image(const RgbaImage& img, int width, int height, const Radius& radius) {
  if (!valid(img) || width <= 0 || height <= 0 || width > 8192 || height > 8192) return {};
  std::vector<std::uint8_t> out = resize_area_average(
      img.pixels, static_cast<std::uint32_t>(img.width), static_cast<std::uint32_t>(img.height),
      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  if (out.empty()) return {};
  // Rounded up so a radius of 6.5 visits 7 rows and columns. An oversized radius only visits more
  // pixels, since coverage clamps it.
  const int corner = static_cast<int>(std::ceil(
      std::max({radius.top_left, radius.top_right, radius.bottom_right, radius.bottom_left, 0.0f})));
  // Only pixels near a corner can be cut.
  for (int y = 0; y < height; ++y) {
    const bool near_y = y < corner || y >= height - corner;
    if (!near_y) continue;
    for (int x = 0; x < width; ++x) {
      const bool near_x = x < corner || x >= width - corner;
      if (!near_x) continue;
      std::uint8_t* q = &out[(static_cast<std::size_t>(y) * width + x) * 4];
      const float c = coverage(x, y, width, height, radius);
      // Colour bytes stay as they are. With 12 of 16 samples inside, alpha 255 becomes 191.75
      // after the rounding term and is stored as 191.
      q[3] = static_cast<std::uint8_t>(static_cast<float>(q[3]) * c + 0.5f);
    }
  }
  return out;
}

}  // namespace qov::ui
