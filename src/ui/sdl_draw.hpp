#pragma once
// Draws ImGui's draw data with SDL_RenderGeometryRaw (no GL): clip rectangles, textures, 16-bit indices with
// vertex offsets for meshes beyond 64K vertices.

struct SDL_Renderer;
struct SDL_Rect;
struct ImDrawData;

namespace qov::ui {

// With `only`, draws just the pixels inside it, and skips what lies wholly outside.
void render_draw_data(SDL_Renderer* renderer, const ImDrawData* data, const SDL_Rect* only = nullptr);

}  // namespace qov::ui
