#pragma once
// Draws ImGui's draw data with SDL_RenderGeometryRaw (no GL): clip rectangles, textures, 16-bit indices with
// vertex offsets for meshes beyond 64K vertices.

struct SDL_Renderer;
struct SDL_Rect;
struct SDL_Surface;
struct SDL_Color;
struct ImDrawData;

namespace qov::ui {

// With `only`, draws just the pixels inside it, and skips what lies wholly outside. With `target`, the
// surface the renderer draws into, solid rectangles are filled into it directly (the same pixels). With
// `background`, the area is filled with it first. Whatever lies under the last opaque rectangle that
// covers the whole area is not drawn (nor the background): it would be painted over.
void render_draw_data(SDL_Renderer* renderer, const ImDrawData* data, const SDL_Rect* only = nullptr,
                      SDL_Surface* target = nullptr, const SDL_Color* background = nullptr);

}  // namespace qov::ui
