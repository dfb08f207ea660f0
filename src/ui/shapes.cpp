#include "ui/shapes.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace qov::ui {
namespace {

constexpr int kSubRows = 4;
// Shapes kept at once: the bubbles, buttons and avatars of a screen are a few hundred sizes.
constexpr std::size_t kKeptShapes = 2048;

struct Corners {
  float tl, tr, br, bl;
};

// One rectangle of a shape, relative to its top-left corner; a partial one is an edge pixel drawn with
// the share of it the shape covers.
struct Span {
  float x0, y0, x1, y1;
  float coverage;
  bool partial;
};

struct ShapeKey {
  float w, h;
  Corners c;
  bool operator==(const ShapeKey& o) const { return std::memcmp(this, &o, sizeof(ShapeKey)) == 0; }
};

struct ShapeKeyHash {
  std::size_t operator()(const ShapeKey& k) const {
    std::uint32_t words[6];
    std::memcpy(words, &k, sizeof(words));
    std::size_t h = 0;
    for (std::uint32_t w : words) h = h * 0x9E3779B97F4A7C15ull + w;
    return h;
  }
};
static_assert(sizeof(ShapeKey) == 6 * sizeof(float));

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
void curved_row(std::vector<Span>& out, float y, ImVec2 a, ImVec2 b, const Corners& c) {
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
    if (cover > 0.004f) out.push_back({px, y, px + 1, y + 1, cover, true});
  };
  if (full_from < full_to) {
    out.push_back({full_from, y, full_to, y + 1, 1.0f, false});
    for (float px = std::floor(l_min); px < full_from; ++px) partial(px);
    for (float px = full_to; px < std::ceil(r_max); ++px) partial(px);
  } else {
    for (float px = std::floor(l_min); px < std::ceil(r_max); ++px) partial(px);
  }
}

std::vector<Span> spans_of(const ShapeKey& k) {
  std::vector<Span> out;
  const ImVec2 a(0, 0);
  const ImVec2 b(k.w, k.h);
  const float top = std::ceil(std::max(k.c.tl, k.c.tr));
  const float bottom = std::ceil(std::max(k.c.bl, k.c.br));
  const float straight_from = std::min(top, k.h);
  const float straight_to = std::max(k.h - bottom, straight_from);
  for (float y = 0; y < straight_from; ++y) curved_row(out, y, a, b, k.c);
  out.push_back({0, straight_from, k.w, straight_to, 1.0f, false});
  for (float y = straight_to; y < k.h; ++y) curved_row(out, y, a, b, k.c);
  return out;
}

// The spans of a shape are worked out once per size and radii: a screen redraws the same bubbles and
// avatars frame after frame, and the square roots of their edges cost more than drawing them.
const std::vector<Span>& spans_for(const ShapeKey& k) {
  thread_local std::unordered_map<ShapeKey, std::vector<Span>, ShapeKeyHash> kept;
  if (auto it = kept.find(k); it != kept.end()) return it->second;
  if (kept.size() >= kKeptShapes) kept.clear();
  return kept.emplace(k, spans_of(k)).first->second;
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
  if (c.tl == 0 && c.tr == 0 && c.br == 0 && c.bl == 0) {
    rect(dl, a.x, a.y, b.x, b.y, color);
    return;
  }
  for (const Span& s : spans_for(ShapeKey{w, h, c}))
    rect(dl, a.x + s.x0, a.y + s.y0, a.x + s.x1, a.y + s.y1,
         s.partial ? with_coverage(color, s.coverage) : color);
}

}  // namespace qov::ui
