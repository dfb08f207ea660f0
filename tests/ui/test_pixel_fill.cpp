// Solid rectangles filled straight into the surface leave exactly the pixels SDL's software renderer
// leaves, for every alpha and at the clip's edges, and a whole frame of rounded shapes drawn that way is
// the same picture as through the renderer; so is a part drawn from its last covering rectangle on.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ui/one_list_draw_data.hpp"
#include "ui/pixel_fill.hpp"
#include "ui/sdl_draw.hpp"
#include "ui/shapes.hpp"

namespace qov::ui {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

struct Canvas {
  // Declared before the renderer, since members are initialised in this order and the renderer is
  // made from the surface.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);

  ~Canvas() {
    // The renderer draws into the surface, so it has to go first.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  // Noise, so a blend that reads the wrong pixel or rounds otherwise shows.
  void noise(unsigned seed) {
    // Equal seeds give equal noise; that is how two canvases start from the same picture.
    std::mt19937 rng(seed);
    for (int y = 0; y < kHeight; ++y) {
      // The pitch is in bytes and may be larger than the width times four, so a row's address is
      // worked out before the cast to pixels.
      auto* row =
          reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch);
      // The mask keeps the three colour bytes and leaves the unused top byte of the format zero.
      for (int x = 0; x < kWidth; ++x) row[x] = rng() & 0xFFFFFFu;
    }
  }
  std::vector<std::uint32_t> pixels() const {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < kHeight; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(
          static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch);
      // Only kWidth pixels of a row are copied, so bytes that pad a row never enter a comparison.
      out.insert(out.end(), row, row + kWidth);
    }
    return out;
  }
};

TEST(PixelFill, every_alpha_and_clip_edge_gives_the_renderers_pixels) {
  Canvas sdl;
  Canvas ours;
  ASSERT_TRUE(can_fill_directly(ours.surface));
  // Two clips and two of the rectangles reach past the canvas, so both sides have to cut to the
  // surface as well as to the clip. The rectangles also include a single pixel and a single line.
  const SDL_Rect clips[] = {{0, 0, kWidth, kHeight}, {13, 7, 50, 31}, {-5, -5, 30, 30}, {150, 100, 40, 40}};
  const SDL_Rect rects[] = {
      {20, 10, 1, 1}, {5, 5, 90, 1}, {10, 2, 60, 40}, {-3, 90, 200, 50}, {140, 0, 30, 3}};
  std::mt19937 rng(7);
  for (int alpha = 0; alpha < 256; ++alpha) {
    // Both canvases get the same fresh noise for every alpha. The twenty fills that follow pile up
    // on it, so each one blends over the results of those before.
    sdl.noise(static_cast<unsigned>(alpha));
    ours.noise(static_cast<unsigned>(alpha));
    for (const SDL_Rect& clip : clips) {
      for (const SDL_Rect& rect : rects) {
        // One colour is drawn for both sides; only the alpha is chosen by the loop.
        const FillColor c{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                          static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(alpha)};
        SDL_RenderSetClipRect(sdl.renderer, &clip);
        // At alpha 255 SDL overwrites the pixels instead of blending, and the direct fill has to
        // match that too.
        SDL_SetRenderDrawBlendMode(sdl.renderer, alpha == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(sdl.renderer, c.r, c.g, c.b, c.a);
        SDL_RenderFillRect(sdl.renderer, &rect);
        fill_directly(ours.surface, rect, clip, c);
      }
    }
    ASSERT_EQ(sdl.pixels(), ours.pixels()) << "alpha " << alpha;
  }
}

TEST(PixelFill, a_frame_of_rounded_shapes_is_the_same_picture_as_through_the_renderer) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImDrawListSharedData shared;
  ImDrawList list(&shared);
  // Gives the list its first draw command; the drawing calls below add to it.
  list._ResetForNewFrame();
  list.PushClipRect(ImVec2(0, 0), ImVec2(kWidth, kHeight));
  fill_rounded_rect(&list, ImVec2(4, 4), ImVec2(90, 50), Radius{12, 12, 12, 2}, IM_COL32(40, 90, 160, 255));
  fill_rounded_rect(&list, ImVec2(30.4f, 20.6f), ImVec2(70.2f, 60.5f), Radius{20, 20, 20, 20},
                    IM_COL32(200, 120, 40, 170));
  // The inner clip cuts the next two shapes: the rounded one to x 60..140 and y 40..100, the green
  // one to x 100..140 and y 30..100.
  list.PushClipRect(ImVec2(60, 30), ImVec2(140, 100));
  fill_rounded_rect(&list, ImVec2(50, 40), ImVec2(150, 110), Radius{7.5f, 3, 0, 16},
                    IM_COL32(250, 250, 250, 90));
  list.AddRectFilled(ImVec2(100, 5), ImVec2(158, 118), IM_COL32(10, 200, 30, 255));
  list.PopClipRect();
  // Drawn under the outer clip again. The edges at 100.5 and 111.5 fall between pixels, so
  // rounding has to agree in both ways of drawing.
  list.AddRectFilled(ImVec2(0, 100.5f), ImVec2(kWidth, 111.5f), IM_COL32(255, 0, 128, 33));
  ImDrawList* lists[1] = {&list};
  ImDrawData data = test::one_list_draw_data(lists, ImVec2(kWidth, kHeight));
  const SDL_Rect part{25, 15, 90, 70};
  // A null pointer stands for the whole frame; the part cuts through the shapes, which adds its
  // own edges to the clips.
  for (const SDL_Rect* only : {static_cast<const SDL_Rect*>(nullptr), &part}) {
    Canvas sdl;
    Canvas ours;
    sdl.noise(3);
    ours.noise(3);
    render_draw_data(sdl.renderer, &data, only);
    // Passing the surface is what allows rectangles to be filled directly; the call above leaves
    // it out and draws through the renderer alone.
    render_draw_data(ours.renderer, &data, only, ours.surface);
    // All pixels are compared, so for the part the noise outside it has to be the same on both
    // canvases too.
    EXPECT_EQ(sdl.pixels(), ours.pixels()) << (only ? "part" : "whole");
  }
  ImGui::DestroyContext(ctx);
}

// An opaque rectangle over the whole changed area hides what was drawn before it there, and the
// background under it: they are not drawn, and the area shows what the whole frame shows.
TEST(PixelFill, what_an_opaque_rectangle_hides_in_the_area_is_skipped_and_the_picture_stays) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImDrawListSharedData shared;
  ImDrawList list(&shared);
  list._ResetForNewFrame();
  list.PushClipRect(ImVec2(0, 0), ImVec2(kWidth, kHeight));
  fill_rounded_rect(&list, ImVec2(4, 4), ImVec2(90, 50), Radius{12, 12, 12, 2}, IM_COL32(40, 90, 160, 255));
  list.AddRectFilled(ImVec2(2, 2), ImVec2(9, 60), IM_COL32(250, 250, 0, 255));  // opaque, covers neither part
  // Spans 20.5..130.75 by 10.25..90.5. The first part, 25..115 by 15..85, lies wholly inside it,
  // even with the fractional edges left out.
  list.AddRectFilled(ImVec2(20.5f, 10.25f), ImVec2(130.75f, 90.5f), IM_COL32(15, 22, 32, 255));
  fill_rounded_rect(&list, ImVec2(30, 20), ImVec2(70, 60), Radius{20, 20, 20, 20},
                    IM_COL32(200, 120, 40, 170));
  // Translucent and drawn after the covering rectangle, so it has to be blended over it and cannot
  // be skipped.
  list.AddRectFilled(ImVec2(0, 40.5f), ImVec2(kWidth, 51.5f), IM_COL32(255, 0, 128, 33));
  ImDrawList* lists[1] = {&list};
  ImDrawData data = test::one_list_draw_data(lists, ImVec2(kWidth, kHeight));
  const SDL_Color background{200, 0, 200, 255};
  Canvas whole;
  // This noise differs from the one used for the parts below, so a pixel that neither the
  // background nor a shape painted would show as a difference.
  whole.noise(5);
  render_draw_data(whole.renderer, &data, nullptr, nullptr, &background);
  const auto want = whole.pixels();
  const SDL_Rect covered{25, 15, 90, 70};  // inside the opaque rectangle
  // Spans 5..65, while the opaque rectangle starts at 20.5: on the left the background and the
  // first shape are still visible and have to be drawn.
  const SDL_Rect uncovered{5, 5, 60, 30};  // reaching out of it
  for (const SDL_Rect& part : {covered, uncovered}) {
    for (const bool direct : {false, true}) {
      Canvas canvas;
      canvas.noise(9);
      // Runs with and without direct filling, for both parts; the result has to be the same in all
      // four cases.
      render_draw_data(canvas.renderer, &data, &part, direct ? canvas.surface : nullptr, &background);
      const auto got = canvas.pixels();
      // Only the part is compared: outside it the canvas still holds its own noise, which the
      // whole picture does not have.
      for (int y = part.y; y < part.y + part.h; ++y)
        for (int x = part.x; x < part.x + part.w; ++x)
          ASSERT_EQ(got[y * kWidth + x], want[y * kWidth + x]) << x << "," << y << " direct " << direct;
    }
  }
  ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace qov::ui
