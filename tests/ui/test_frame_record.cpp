// The record of the frame on screen: a frame with the same draw data and textures is recognised, and
// every change that alters the picture is not.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ui/frame_record.hpp"
#include "ui/one_list_draw_data.hpp"

namespace qov::ui {
namespace {

// One draw list of two quads, as ImGui leaves it after a frame.
struct Frame {
  ImDrawList list{nullptr};
  // lists holds the address of this object's own list, so a copied Frame would still point into
  // the original. The tests build each Frame in place and change it by reference.
  ImDrawList* lists[1] = {&list};
  ImDrawData data;

  // Two 30 px squares at x 10..40 and 50..80, both at y 10..40. The tests below rely on these
  // places, on the shared colour and on vertices 4 to 7 being the second square.
  Frame() {
    for (int q = 0; q < 2; ++q) {
      const float x = 10.0f + 40.0f * static_cast<float>(q);
      for (const ImVec2 p : {ImVec2(x, 10), ImVec2(x + 30, 10), ImVec2(x + 30, 40), ImVec2(x, 40)})
        list.VtxBuffer.push_back(ImDrawVert{p, ImVec2(0.5f, 0.5f), 0xFF336699u});
      // The second quad's indices start at vertex 4, giving 4, 5, 6, 4, 6, 7.
      const auto b = static_cast<ImDrawIdx>(4 * q);
      for (const int i : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(static_cast<ImDrawIdx>(b + i));
    }
    ImDrawCmd cmd;
    cmd.ClipRect = ImVec4(0, 0, 200, 100);
    cmd.TextureId = reinterpret_cast<ImTextureID>(0x1000);
    // Two quads of six indices each; the count has to agree with the index buffer, so tests that
    // change one change the other.
    cmd.ElemCount = 12;
    list.CmdBuffer.push_back(cmd);
    data = test::one_list_draw_data(lists, ImVec2(200, 100));
  }
};

TEST(FrameRecord, the_same_draw_data_with_the_same_textures_is_the_picture_on_screen) {
  Frame shown;
  FrameRecord record;
  EXPECT_FALSE(record.matches(shown.data, 0)) << "nothing is on screen before the first frame";
  record.keep(shown.data, 7);
  // A second Frame has equal contents at other addresses, so a match can only come from comparing
  // what the buffers hold.
  Frame again;
  EXPECT_TRUE(record.matches(again.data, 7));
}

TEST(FrameRecord, any_change_of_the_picture_is_a_new_frame) {
  // Each change is applied to a fresh Frame, so it has to be noticed on its own. The changed index
  // turns the triangle 0, 2, 3 into 0, 3, 3, while the number of indices stays the same.
  const std::vector<std::pair<std::string, std::function<void(Frame&)>>> changes = {
      {"a vertex moved", [](Frame& f) { f.list.VtxBuffer[5].pos.x += 1; }},
      {"a colour", [](Frame& f) { f.list.VtxBuffer[0].col = 0xFF336698u; }},
      {"a texture coordinate", [](Frame& f) { f.list.VtxBuffer[2].uv.y = 0.25f; }},
      {"an index", [](Frame& f) { f.list.IdxBuffer[4] = 3; }},
      {"a triangle fewer",
       [](Frame& f) {
         // Nine indices leave the first quad and one triangle of the second; all eight vertices
         // stay.
         f.list.IdxBuffer.resize(9);
         f.list.CmdBuffer[0].ElemCount = 9;
       }},
      {"the clip rectangle", [](Frame& f) { f.list.CmdBuffer[0].ClipRect.w = 60; }},
      {"another texture",
       [](Frame& f) { f.list.CmdBuffer[0].TextureId = reinterpret_cast<ImTextureID>(0x2000); }},
      {"the window's size", [](Frame& f) { f.data.DisplaySize.x = 240; }},
      {"a second list",
       [](Frame& f) {
         // Static, because the draw data still points at the second list and the array after the
         // lambda returns. The list is empty, so the list count differs but no vertex does.
         static ImDrawList second{nullptr};
         static ImDrawList* both[2];
         both[0] = &f.list;
         both[1] = &second;
         f.data.CmdLists = both;
         f.data.CmdListsCount = 2;
       }},
  };
  Frame shown;
  FrameRecord record;
  // The texture number is 1 here and in the comparison, which leaves the draw data as the only
  // possible difference.
  record.keep(shown.data, 1);
  for (const auto& [what, change] : changes) {
    Frame next;
    change(next);
    EXPECT_FALSE(record.matches(next.data, 1)) << what;
  }
}

TEST(FrameRecord, texture_pixels_changed_in_place_or_a_lost_screen_repaint_the_same_draw_data) {
  Frame shown;
  FrameRecord record;
  record.keep(shown.data, 3);
  Frame same;
  EXPECT_FALSE(record.matches(same.data, 4)) << "glyphs written into the texture the frame samples";
  // Keeping the frame replaces the old record together with its texture number, so 4 matches from
  // here on.
  record.keep(same.data, 4);
  EXPECT_TRUE(record.matches(same.data, 4));
  record.forget();
  EXPECT_FALSE(record.matches(same.data, 4)) << "exposed or resized";
}

TEST(FrameRecord, the_changed_area_holds_what_changed_and_leaves_the_rest) {
  Frame shown;
  FrameRecord record;
  // A result without a value means the whole frame has to be painted; a value that is an empty
  // rectangle, as below, means nothing has to be.
  EXPECT_FALSE(record.changed_area(shown.data, 0)) << "nothing on screen: the whole frame";
  record.keep(shown.data, 0);
  Frame same;
  ASSERT_TRUE(record.changed_area(same.data, 0));
  EXPECT_TRUE(record.changed_area(same.data, 0)->empty());

  // The second quad (x 50..80) turns another colour: the first (x 10..40) is left alone.
  Frame recoloured;
  for (int v = 4; v < 8; ++v) recoloured.list.VtxBuffer[v].col = 0xFF000000u;
  // Asking for the area does not keep the frame asked about: this call and the next ones are all
  // compared with shown.
  const auto area = record.changed_area(recoloured.data, 0);
  ASSERT_TRUE(area);
  // The bounds are inequalities because the area may be somewhat larger than the quad. It has to
  // contain 50..80 by 10..40 and start to the right of x 40, where the first quad ends.
  EXPECT_LE(area->x, 50);
  EXPECT_GE(area->x + area->width, 80);
  EXPECT_LE(area->y, 10);
  EXPECT_GE(area->y + area->height, 40);
  EXPECT_GT(area->x, 40) << "the unchanged quad is outside";

  // A quad drawn before both moves every later vertex and index: only the new quad's place changed.
  Frame grown;
  ImVector<ImDrawVert> v;
  for (const ImVec2 p : {ImVec2(150, 60), ImVec2(170, 60), ImVec2(170, 80), ImVec2(150, 80)})
    v.push_back(ImDrawVert{p, ImVec2(0.5f, 0.5f), 0xFF336699u});
  // The old vertices now follow four new ones, which is why 4 is added to their indices below.
  // They draw the same triangles as before from other positions in the buffers.
  for (const ImDrawVert& old : grown.list.VtxBuffer) v.push_back(old);
  grown.list.VtxBuffer.swap(v);
  ImVector<ImDrawIdx> idx;
  for (const int i : {0, 1, 2, 0, 2, 3}) idx.push_back(static_cast<ImDrawIdx>(i));
  for (const ImDrawIdx i : grown.list.IdxBuffer) idx.push_back(static_cast<ImDrawIdx>(i + 4));
  grown.list.IdxBuffer.swap(idx);
  // Three quads of six indices.
  grown.list.CmdBuffer[0].ElemCount = 18;
  const auto moved = record.changed_area(grown.data, 0);
  ASSERT_TRUE(moved);
  // The old quads end at x 80 and the new one starts at 150. Comparing the buffers position by
  // position would find nearly every entry changed and give an area that starts near x 10.
  EXPECT_GE(moved->x, 100) << "the quads that kept their place are not repainted";
  EXPECT_GE(moved->x + moved->width, 170);

  EXPECT_FALSE(record.changed_area(same.data, 1)) << "textures changed: the whole frame";
}

TEST(FrameRecord, a_change_as_large_as_the_limit_paints_the_whole_frame) {
  Frame shown;
  FrameRecord record;
  record.keep(shown.data, 0);
  Frame recoloured;
  for (int v = 4; v < 8; ++v) recoloured.list.VtxBuffer[v].col = 0xFF000000u;
  const auto area = record.changed_area(recoloured.data, 0);
  ASSERT_TRUE(area);
  // Width times height in pixels, the measure the limit is compared with.
  const long long size = static_cast<long long>(area->width) * area->height;
  // The limit itself is excluded: an area of exactly size pixels passes with size + 1 and is
  // refused with size.
  EXPECT_EQ(record.changed_area(recoloured.data, 0, size + 1), area) << "below the limit: the changed area";
  EXPECT_FALSE(record.changed_area(recoloured.data, 0, size)) << "at the limit: the whole frame";
  Frame same;
  // Even the smallest limit of 1 lets the empty area through, since 0 is below it.
  EXPECT_TRUE(record.changed_area(same.data, 0, 1)->empty()) << "nothing changed is never too large";
}

}  // namespace
}  // namespace qov::ui
