#pragma once
// Draw data holding one draw list, over an area of `size` at scale 1, as a frame hands it to the renderer.
#include <imgui.h>

namespace qov::ui::test {

// `lists` must outlive the result: it points at it.
inline ImDrawData one_list_draw_data(ImDrawList* (&lists)[1], ImVec2 size) {
  ImDrawData data;
  data.Valid = true;
  data.CmdLists = lists;
  data.CmdListsCount = 1;
  data.TotalVtxCount = lists[0]->VtxBuffer.Size;
  data.TotalIdxCount = lists[0]->IdxBuffer.Size;
  data.DisplayPos = ImVec2(0, 0);
  data.DisplaySize = size;
  data.FramebufferScale = ImVec2(1, 1);
  return data;
}

}  // namespace qov::ui::test
