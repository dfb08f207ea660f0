#pragma once
// Draws ImGui's draw data with SDL_RenderGeometryRaw (no GL): clip rectangles, textures, 16-bit indices with
// vertex offsets for meshes beyond 64K vertices.

struct SDL_Renderer;
struct ImDrawData;

namespace qov::ui {

void render_draw_data(SDL_Renderer* renderer, const ImDrawData* data);

}  // namespace qov::ui
