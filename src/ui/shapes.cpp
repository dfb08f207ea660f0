#include "ui/shapes.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace qov::ui {
namespace {

constexpr int kSubRows = 4;

struct Corners {
  float tl, tr, br, bl;
};

// Left and right edge of the shape at height y (pixel space, whole-pixel box a..b).
void edges_at(float y, ImVec2 a, ImVec2 b, const Corners& c, float& left, float& right) {
  auto inset = [](float r, float d) { return r - std::sqrt(std::max(r * r - d * d, 0.0f)); };
  left = a.x;
  right = b.x;
  if (y < a.y + c.tl) left = a.x + inset(c.tl, a.y + c.tl - y);
  if (y > b.y - c.bl) left = std::max(left, a.x + inset(c.bl, y - (b.y - c.bl)));
  if (y < a.y + c.tr) right = b.x - inset(c.tr, a.y + c.tr - y);
  if (y > b.y - c.br) right = std::min(right, b.x - inset(c.br, y - (b.y - c.br)));
}

void rect(ImDrawList* dl, float x0, float y0, float x1, float y1, ImU32 color) {
  if (x1 > x0 && y1 > y0) dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), color);
}

ImU32 with_coverage(ImU32 color, float coverage) {
  const float a = static_cast<float>((color >> IM_COL32_A_SHIFT) & 0xFF) * coverage;
  return (color & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a + 0.5f) << IM_COL32_A_SHIFT);
}

// One pixel row of a rounded part: the fully covered span as one rectangle, the edge pixels with the
// share of them the shape covers (averaged over sub-rows) as their alpha.
void curved_row(ImDrawList* dl, float y, ImVec2 a, ImVec2 b, const Corners& c, ImU32 color) {
  float ls[kSubRows];
  float rs[kSubRows];
  float l_min = b.x;
  float l_max = a.x;
  float r_min = b.x;
  float r_max = a.x;
  for (int k = 0; k < kSubRows; ++k) {
    edges_at(y + (static_cast<float>(k) + 0.5f) / kSubRows, a, b, c, ls[k], rs[k]);
    l_min = std::min(l_min, ls[k]);
    l_max = std::max(l_max, ls[k]);
    r_min = std::min(r_min, rs[k]);
    r_max = std::max(r_max, rs[k]);
  }
  const float full_from = std::ceil(l_max);
  const float full_to = std::floor(r_min);
  auto partial = [&](float px) {
    float cover = 0;
    for (int k = 0; k < kSubRows; ++k) {
      cover += std::clamp(std::min(px + 1, rs[k]) - std::max(px, ls[k]), 0.0f, 1.0f);
    }
    cover /= kSubRows;
    if (cover > 0.004f) rect(dl, px, y, px + 1, y + 1, with_coverage(color, cover));
  };
  if (full_from < full_to) {
    rect(dl, full_from, y, full_to, y + 1, color);
    for (float px = std::floor(l_min); px < full_from; ++px) partial(px);
    for (float px = full_to; px < std::ceil(r_max); ++px) partial(px);
  } else {
    for (float px = std::floor(l_min); px < std::ceil(r_max); ++px) partial(px);
  }
}

}  // namespace

void fill_rounded_rect(ImDrawList* dl, ImVec2 a, ImVec2 b, const Radius& radius, ImU32 color) {
  a = ImVec2(std::round(a.x), std::round(a.y));
  b = ImVec2(std::round(b.x), std::round(b.y));
  const float w = b.x - a.x;
  const float h = b.y - a.y;
  if (w <= 0 || h <= 0) return;
  const float limit = std::min(w, h) * 0.5f;
  const Corners c{std::clamp(radius.top_left, 0.0f, limit), std::clamp(radius.top_right, 0.0f, limit),
                  std::clamp(radius.bottom_right, 0.0f, limit), std::clamp(radius.bottom_left, 0.0f, limit)};
  const float top = std::ceil(std::max(c.tl, c.tr));
  const float bottom = std::ceil(std::max(c.bl, c.br));
  const float straight_from = a.y + std::min(top, h);
  const float straight_to = std::max(b.y - bottom, straight_from);
  for (float y = a.y; y < straight_from; ++y) curved_row(dl, y, a, b, c, color);
  rect(dl, a.x, straight_from, b.x, straight_to, color);
  for (float y = straight_to; y < b.y; ++y) curved_row(dl, y, a, b, c, color);
}

}  // namespace qov::ui
