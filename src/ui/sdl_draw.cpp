#include "ui/sdl_draw.hpp"

#include "ui/pixel_fill.hpp"

#include <SDL.h>
#include <imgui.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace qov::ui {
namespace {

// Axis-aligned quads of one colour (glyphs, solid rectangles) are drawn as copies and fills: cheaper in the
// software renderer than two triangles, and exact. Everything else goes to SDL_RenderGeometryRaw.
// Triangles that only sample the atlas's white pixel are drawn untextured: the same colours, no sampling,
// and the software renderer's textured-triangle path leaves the atlas in a state that garbles later copies.
// Two triangles that make one axis-aligned quad of one colour, and what it shows.
struct Quad {
  SDL_FRect dst;
  Uint8 r, g, b, a;
  bool solid;  // no texture, or only the atlas's white pixel
};

bool quad_at(SDL_Texture* texture, const ImDrawVert* v, const ImDrawIdx* idx, Quad& q) {
  if (idx[0] != idx[3] || idx[2] != idx[4]) return false;
  const ImDrawVert& a = v[idx[0]];
  const ImDrawVert& b = v[idx[1]];
  const ImDrawVert& c = v[idx[2]];
  const ImDrawVert& d = v[idx[5]];
  if (a.col != b.col || a.col != c.col || a.col != d.col) return false;
  if (a.pos.y != b.pos.y || b.pos.x != c.pos.x || c.pos.y != d.pos.y || d.pos.x != a.pos.x) return false;
  if (a.uv.y != b.uv.y || b.uv.x != c.uv.x || c.uv.y != d.uv.y || d.uv.x != a.uv.x) return false;
  if (c.pos.x <= a.pos.x || c.pos.y <= a.pos.y) return false;
  q.r = static_cast<Uint8>(a.col & 0xFF);
  q.g = static_cast<Uint8>((a.col >> 8) & 0xFF);
  q.b = static_cast<Uint8>((a.col >> 16) & 0xFF);
  q.a = static_cast<Uint8>((a.col >> 24) & 0xFF);
  q.dst = SDL_FRect{a.pos.x, a.pos.y, c.pos.x - a.pos.x, c.pos.y - a.pos.y};
  q.solid = texture == nullptr || (a.uv.x == c.uv.x && a.uv.y == c.uv.y);
  return q.solid || (c.uv.x > a.uv.x && c.uv.y > a.uv.y);
}

// The pixels a solid quad fills: edges truncated like the triangle rasteriser's vertices, so neighbouring
// shapes meet without a gap.
SDL_Rect pixels_of(const SDL_FRect& dst) {
  const int x0 = static_cast<int>(std::floor(dst.x));
  const int y0 = static_cast<int>(std::floor(dst.y));
  return SDL_Rect{x0, y0, static_cast<int>(std::floor(dst.x + dst.w)) - x0,
                  static_cast<int>(std::floor(dst.y + dst.h)) - y0};
}

// A command's clip rectangle in the output's pixels, within `only`; false when nothing of it is drawn.
bool clip_of(const ImDrawCmd& cmd, ImVec2 origin, ImVec2 extent, const SDL_Rect* only, SDL_Rect& clip) {
  const float x1 = std::fmax(cmd.ClipRect.x - origin.x, 0.0f);
  const float y1 = std::fmax(cmd.ClipRect.y - origin.y, 0.0f);
  const float x2 = std::fmin(cmd.ClipRect.z - origin.x, extent.x);
  const float y2 = std::fmin(cmd.ClipRect.w - origin.y, extent.y);
  if (x2 <= x1 || y2 <= y1 || cmd.ElemCount == 0) return false;
  clip = SDL_Rect{static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(std::ceil(x2) - x1),
                  static_cast<int>(std::ceil(y2) - y1)};
  return only == nullptr || SDL_IntersectRect(&clip, only, &clip);
}

// Where drawing starts: everything before the last opaque fill that covers all of `area` is painted over.
struct Start {
  int list = 0;
  int command = 0;
  unsigned element = 0;
  bool covered = false;  // the fill at the start covers the area: no background is needed under it
};

Start start_of(const ImDrawData& data, const SDL_Rect& area, const SDL_Rect* only) {
  Start start;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    for (int ci = 0; ci < list->CmdBuffer.Size; ++ci) {
      const ImDrawCmd& cmd = list->CmdBuffer[ci];
      SDL_Rect clip;
      if (cmd.UserCallback != nullptr || !clip_of(cmd, data.DisplayPos, data.DisplaySize, only, clip))
        continue;
      if (clip.x > area.x || clip.y > area.y || clip.x + clip.w < area.x + area.w ||
          clip.y + clip.h < area.y + area.h)
        continue;  // nothing drawn under this clip covers the area
      auto* texture = static_cast<SDL_Texture*>(cmd.GetTexID());
      const ImDrawVert* v = list->VtxBuffer.Data + cmd.VtxOffset;
      const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
      // The same steps as the drawing below, so the start is a quad it draws as one.
      unsigned i = 0;
      while (i + 3 <= cmd.ElemCount) {
        Quad q;
        if (i + 6 <= cmd.ElemCount && quad_at(texture, v, idx + i, q)) {
          if (q.solid && q.a == 255 && q.dst.x <= static_cast<float>(area.x) &&
              q.dst.y <= static_cast<float>(area.y)) {
            const SDL_Rect px = pixels_of(q.dst);
            if (px.x <= area.x && px.y <= area.y && px.x + px.w >= area.x + area.w &&
                px.y + px.h >= area.y + area.h)
              start = Start{n, ci, i, true};
          }
          i += 6;
          continue;
        }
        i += 3;
      }
    }
  }
  return start;
}

struct QuadPainter {
  SDL_Renderer* renderer;
  SDL_Texture* atlas;
  ImVec2 white;
  std::vector<int> pending;
  const SDL_Rect* only = nullptr;
  SDL_Surface* direct = nullptr;  // solid quads are filled into it, not through the renderer
  SDL_Rect clip{};

  bool outside(const SDL_FRect& r) const {
    return only != nullptr &&
           (r.x >= static_cast<float>(only->x + only->w) || r.x + r.w <= static_cast<float>(only->x) ||
            r.y >= static_cast<float>(only->y + only->h) || r.y + r.h <= static_cast<float>(only->y));
  }

  // Draws the two triangles at `idx` as one copy or fill when they make such a quad; the triangles queued
  // before it are drawn first, to keep the order.
  bool try_quad(SDL_Texture* texture, const ImDrawVert* v, const ImDrawIdx* idx, int vertex_count) {
    Quad q;
    if (!quad_at(texture, v, idx, q)) return false;
    const ImDrawVert& a = v[idx[0]];
    const ImDrawVert& c = v[idx[2]];
    const SDL_FRect& dst = q.dst;
    if (outside(dst)) return true;  // nothing of it is painted
    flush(texture, v, vertex_count);
    if (q.solid) {
      const SDL_Rect px = pixels_of(dst);
      if (px.w <= 0 || px.h <= 0) return true;
      if (direct != nullptr) {
        fill_directly(direct, px, clip, FillColor{q.r, q.g, q.b, q.a});
        return true;
      }
      SDL_SetRenderDrawBlendMode(renderer, q.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(renderer, q.r, q.g, q.b, q.a);
      SDL_RenderFillRect(renderer, &px);
      return true;
    }
    int tw = 0;
    int th = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
    const float sx = a.uv.x * static_cast<float>(tw);
    const float sy = a.uv.y * static_cast<float>(th);
    const float sw = (c.uv.x - a.uv.x) * static_cast<float>(tw);
    const float sh = (c.uv.y - a.uv.y) * static_cast<float>(th);
    const SDL_Rect src{static_cast<int>(std::lround(sx)), static_cast<int>(std::lround(sy)),
                       static_cast<int>(std::lround(sw)), static_cast<int>(std::lround(sh))};
    SDL_SetTextureColorMod(texture, q.r, q.g, q.b);
    SDL_SetTextureAlphaMod(texture, q.a);
    SDL_RenderCopyF(renderer, texture, &src, &dst);
    return true;
  }

  void flush(SDL_Texture* texture, const ImDrawVert* v, int vertex_count) {
    if (pending.empty()) return;
    if (texture == atlas) {
      bool plain = true;
      for (int i : pending) {
        if (v[i].uv.x != white.x || v[i].uv.y != white.y) {
          plain = false;
          break;
        }
      }
      if (plain) texture = nullptr;
    }
    {
      if (texture != nullptr) {
        SDL_SetTextureColorMod(texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(texture, 255);
      }
      // Untextured geometry blends with the draw blend mode, which opaque fills switch off.
      SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
      SDL_RenderGeometryRaw(renderer, texture, &v->pos.x, static_cast<int>(sizeof(ImDrawVert)),
                            reinterpret_cast<const SDL_Color*>(&v->col), static_cast<int>(sizeof(ImDrawVert)),
                            &v->uv.x, static_cast<int>(sizeof(ImDrawVert)), vertex_count, pending.data(),
                            static_cast<int>(pending.size()), static_cast<int>(sizeof(int)));
    }
    pending.clear();
  }
};

}  // namespace

void render_draw_data(SDL_Renderer* renderer, const ImDrawData* data, const SDL_Rect* only,
                      SDL_Surface* target, const SDL_Color* background) {
  SDL_Rect area{};
  if (only != nullptr) {
    area = *only;
  } else {
    SDL_GetRendererOutputSize(renderer, &area.w, &area.h);
  }
  const bool drawn = data != nullptr && data->CmdListsCount > 0;
  const Start start = drawn ? start_of(*data, area, only) : Start{};
  if (background != nullptr && !start.covered) {
    SDL_SetRenderDrawColor(renderer, background->r, background->g, background->b, 255);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_RenderFillRect(renderer, &area);
  }
  if (!drawn) return;
  const ImVec2 origin = data->DisplayPos;
  const ImVec2 extent = data->DisplaySize;
  const ImFontAtlas* fonts = ImGui::GetIO().Fonts;
  QuadPainter painter{renderer, static_cast<SDL_Texture*>(fonts->TexID), fonts->TexUvWhitePixel, {}, only};
  // Straight into the surface only where the renderer draws one to one into it.
  float scale_x = 0;
  float scale_y = 0;
  SDL_RenderGetScale(renderer, &scale_x, &scale_y);
  SDL_Rect viewport{};
  SDL_RenderGetViewport(renderer, &viewport);
  if (can_fill_directly(target) && scale_x == 1.0f && scale_y == 1.0f && viewport.x == 0 && viewport.y == 0 &&
      SDL_GetRenderTarget(renderer) == nullptr)
    painter.direct = target;
  for (int n = start.list; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (int ci = n == start.list ? start.command : 0; ci < list->CmdBuffer.Size; ++ci) {
      const ImDrawCmd& cmd = list->CmdBuffer[ci];
      SDL_Rect clip;
      if (cmd.UserCallback != nullptr || !clip_of(cmd, origin, extent, only, clip)) continue;
      SDL_RenderSetClipRect(renderer, &clip);
      painter.clip = clip;
      auto* texture = static_cast<SDL_Texture*>(cmd.GetTexID());
      const ImDrawVert* v = list->VtxBuffer.Data + cmd.VtxOffset;
      const int vertex_count = list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset);
      const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
      // Triangle by triangle: shapes with an odd number of triangles shift where the next quad starts.
      unsigned i = n == start.list && ci == start.command ? start.element : 0;
      while (i + 3 <= cmd.ElemCount) {
        if (i + 6 <= cmd.ElemCount && painter.try_quad(texture, v, idx + i, vertex_count)) {
          i += 6;
          continue;
        }
        for (unsigned k = 0; k < 3; ++k) painter.pending.push_back(idx[i + k]);
        i += 3;
      }
      painter.flush(texture, v, vertex_count);
    }
  }
  SDL_RenderSetClipRect(renderer, nullptr);
}

}  // namespace qov::ui
