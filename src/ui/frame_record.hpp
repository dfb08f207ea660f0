#pragma once
// What the window shows: a copy of the draw data of the frame on screen and the texture revision it was
// drawn with. A frame whose draw data and textures are the same would paint the same pixels, so it is
// neither rasterised nor presented. Rasterising the whole window in software costs far more than the
// comparison.
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <imgui.h>

namespace qov::ui {

// A rectangle of the screen in pixels.
struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};

class FrameRecord {
 public:
  // True when `data` drawn with textures at `texture_revision` gives the picture on screen.
  bool matches(const ImDrawData& data, std::uint64_t texture_revision) const;
  // Where the picture of `data` differs from the one on screen: empty when nowhere; none when that is not
  // known (nothing kept, other textures, another size or other windows), or when it is at least
  // `give_up_at` pixels: then the whole frame is painted.
  std::optional<ScreenArea> changed_area(const ImDrawData& data, std::uint64_t texture_revision,
                                         long long give_up_at = std::numeric_limits<long long>::max()) const;
  // `data` is now on screen.
  void keep(const ImDrawData& data, std::uint64_t texture_revision);
  // The screen no longer holds what was kept (exposed, resized): the next frame is painted.
  void forget() { valid_ = false; }

 private:
  struct Command {
    ImVec4 clip;
    ImTextureID texture;
    unsigned vtx_offset;
    unsigned idx_offset;
    unsigned elements;
    bool callback;
    bool operator==(const Command& o) const {
      return clip.x == o.clip.x && clip.y == o.clip.y && clip.z == o.clip.z && clip.w == o.clip.w &&
             texture == o.texture && vtx_offset == o.vtx_offset && idx_offset == o.idx_offset &&
             elements == o.elements && callback == o.callback;
    }
  };
  struct List {
    std::vector<Command> commands;
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
  };

  bool valid_ = false;
  std::uint64_t texture_revision_ = 0;
  ImVec2 origin_{};
  ImVec2 extent_{};
  ImVec2 scale_{};
  std::vector<List> lists_;
};

}  // namespace qov::ui
