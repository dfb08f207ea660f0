#include "ui/frame_record.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qov::ui {
namespace {

bool same_bytes(const void* a, const void* b, std::size_t n) {
  return n == 0 || std::memcmp(a, b, n) == 0;
}

// The corners of a list's triangles in drawing order, each with the command that draws it.
struct Corners {
  const ImDrawVert* vertices;
  const ImDrawIdx* indices;
  struct Span {
    ImVec4 clip;
    ImTextureID texture;
    unsigned vtx_offset;
    unsigned idx_offset;
    std::size_t first;  // its first corner
    std::size_t count;
  };
  std::vector<Span> spans;
  std::size_t total = 0;

  template <class Command>
  void add(const Command& c, bool callback) {
    if (callback) return;
    spans.push_back({c.clip, c.texture, c.vtx_offset, c.idx_offset, total, c.elements});
    total += c.elements;
  }
  const ImDrawVert& vertex(const Span& s, std::size_t k) const {
    return vertices[s.vtx_offset + indices[s.idx_offset + (k - s.first)]];
  }
};

bool same_corner(const Corners& a, const Corners::Span& sa, std::size_t ka, const Corners& b,
                 const Corners::Span& sb, std::size_t kb) {
  if (sa.texture != sb.texture || std::memcmp(&sa.clip, &sb.clip, sizeof(ImVec4)) != 0) return false;
  return std::memcmp(&a.vertex(sa, ka), &b.vertex(sb, kb), sizeof(ImDrawVert)) == 0;
}

// Grows `box` by the corners [from, to) of `c`, each held inside its command's clip rectangle. It takes
// every vertex between the lowest and the highest index the corners use (ImGui adds a shape's vertices
// and indices together, so these are the corners' own, and at most a few more): a scroll changes every
// corner of a long list, and a straight pass over the vertices costs a fraction of one through the indices.
void cover(const Corners& c, std::size_t from, std::size_t to, ImVec4& box) {
  for (const Corners::Span& s : c.spans) {
    const std::size_t a = std::max(from, s.first);
    const std::size_t b = std::min(to, s.first + s.count);
    if (b <= a) continue;
    const ImDrawIdx* idx = c.indices + s.idx_offset + (a - s.first);
    ImDrawIdx lo = idx[0];
    ImDrawIdx hi = idx[0];
    for (std::size_t k = 1; k < b - a; ++k) {
      lo = std::min(lo, idx[k]);
      hi = std::max(hi, idx[k]);
    }
    const ImDrawVert* v = c.vertices + s.vtx_offset;
    float x0 = v[lo].pos.x;
    float y0 = v[lo].pos.y;
    float x1 = x0;
    float y1 = y0;
    for (std::size_t i = lo + 1u; i <= hi; ++i) {
      x0 = std::min(x0, v[i].pos.x);
      y0 = std::min(y0, v[i].pos.y);
      x1 = std::max(x1, v[i].pos.x);
      y1 = std::max(y1, v[i].pos.y);
    }
    // Clamping each corner into the clip and clamping their bounds come to the same.
    box.x = std::min(box.x, std::clamp(x0, s.clip.x, s.clip.z));
    box.y = std::min(box.y, std::clamp(y0, s.clip.y, s.clip.w));
    box.z = std::max(box.z, std::clamp(x1, s.clip.x, s.clip.z));
    box.w = std::max(box.w, std::clamp(y1, s.clip.y, s.clip.w));
  }
}

// The changed middle of two lists: everything between their longest common beginning and end.
void changed_part(const Corners& was, const Corners& now, ImVec4& box) {
  std::size_t head = 0;
  {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < was.spans.size() && j < now.spans.size()) {
      const Corners::Span& a = was.spans[i];
      const Corners::Span& b = now.spans[j];
      const std::size_t k = head;
      if (k >= a.first + a.count) {
        ++i;
        continue;
      }
      if (k >= b.first + b.count) {
        ++j;
        continue;
      }
      if (!same_corner(was, a, k, now, b, k)) break;
      ++head;
    }
  }
  std::size_t tail = 0;
  {
    std::size_t i = was.spans.size();
    std::size_t j = now.spans.size();
    while (i > 0 && j > 0 && tail < was.total - head && tail < now.total - head) {
      const Corners::Span& a = was.spans[i - 1];
      const Corners::Span& b = now.spans[j - 1];
      const std::size_t ka = was.total - 1 - tail;
      const std::size_t kb = now.total - 1 - tail;
      if (ka < a.first) {
        --i;
        continue;
      }
      if (kb < b.first) {
        --j;
        continue;
      }
      if (!same_corner(was, a, ka, now, b, kb)) break;
      ++tail;
    }
  }
  cover(was, head, was.total - tail, box);
  cover(now, head, now.total - tail, box);
}

}  // namespace

std::optional<ScreenArea> FrameRecord::changed_area(const ImDrawData& data, std::uint64_t texture_revision,
                                                    long long give_up_at) const {
  if (!valid_ || texture_revision != texture_revision_) return std::nullopt;
  if (data.DisplayPos.x != origin_.x || data.DisplayPos.y != origin_.y || data.DisplaySize.x != extent_.x ||
      data.DisplaySize.y != extent_.y || data.FramebufferScale.x != 1 || data.FramebufferScale.y != 1 ||
      scale_.x != 1 || scale_.y != 1)
    return std::nullopt;
  if (static_cast<std::size_t>(data.CmdListsCount) != lists_.size()) return std::nullopt;
  // A pixel the rasteriser touches may lie a pixel beyond the corners.
  auto area_of = [&](const ImVec4& box) {
    if (box.z < box.x || box.w < box.y) return ScreenArea{};
    const int x1 = std::max(0, static_cast<int>(std::floor(box.x - origin_.x)) - 1);
    const int y1 = std::max(0, static_cast<int>(std::floor(box.y - origin_.y)) - 1);
    const int x2 =
        std::min(static_cast<int>(std::ceil(extent_.x)), static_cast<int>(std::ceil(box.z - origin_.x)) + 1);
    const int y2 =
        std::min(static_cast<int>(std::ceil(extent_.y)), static_cast<int>(std::ceil(box.w - origin_.y)) + 1);
    return ScreenArea{x1, y1, x2 - x1, y2 - y1};
  };
  auto too_big = [&](const ScreenArea& a) {
    return !a.empty() && static_cast<long long>(a.width) * a.height >= give_up_at;
  };
  ImVec4 box(extent_.x, extent_.y, 0, 0);
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    const List& kept = lists_[static_cast<std::size_t>(n)];
    Corners was{kept.vertices.data(), kept.indices.data(), {}, 0};
    for (const Command& c : kept.commands) was.add(c, c.callback);
    Corners now{list.VtxBuffer.Data, list.IdxBuffer.Data, {}, 0};
    for (const ImDrawCmd& c : list.CmdBuffer)
      now.add(Command{c.ClipRect, c.TextureId, c.VtxOffset, c.IdxOffset, c.ElemCount, false},
              c.UserCallback != nullptr);
    changed_part(was, now, box);
    // The box only grows: once it is past the limit the lists after this one cannot change the answer
    // (a dialog switch changes the sidebar's list and every corner of the message list's).
    if (too_big(area_of(box))) return std::nullopt;
  }
  return area_of(box);
}

bool FrameRecord::matches(const ImDrawData& data, std::uint64_t texture_revision) const {
  if (!valid_ || texture_revision != texture_revision_) return false;
  if (data.DisplayPos.x != origin_.x || data.DisplayPos.y != origin_.y || data.DisplaySize.x != extent_.x ||
      data.DisplaySize.y != extent_.y || data.FramebufferScale.x != scale_.x ||
      data.FramebufferScale.y != scale_.y)
    return false;
  if (static_cast<std::size_t>(data.CmdListsCount) != lists_.size()) return false;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& now = *data.CmdLists[n];
    const List& was = lists_[static_cast<std::size_t>(n)];
    if (static_cast<std::size_t>(now.CmdBuffer.Size) != was.commands.size() ||
        static_cast<std::size_t>(now.VtxBuffer.Size) != was.vertices.size() ||
        static_cast<std::size_t>(now.IdxBuffer.Size) != was.indices.size())
      return false;
    for (int i = 0; i < now.CmdBuffer.Size; ++i) {
      const ImDrawCmd& c = now.CmdBuffer[i];
      const Command got{c.ClipRect,  c.TextureId, c.VtxOffset,
                        c.IdxOffset, c.ElemCount, c.UserCallback != nullptr};
      if (!(got == was.commands[static_cast<std::size_t>(i)])) return false;
    }
    if (!same_bytes(now.IdxBuffer.Data, was.indices.data(), was.indices.size() * sizeof(ImDrawIdx)) ||
        !same_bytes(now.VtxBuffer.Data, was.vertices.data(), was.vertices.size() * sizeof(ImDrawVert)))
      return false;
  }
  return true;
}

void FrameRecord::keep(const ImDrawData& data, std::uint64_t texture_revision) {
  valid_ = true;
  texture_revision_ = texture_revision;
  origin_ = data.DisplayPos;
  extent_ = data.DisplaySize;
  scale_ = data.FramebufferScale;
  lists_.resize(static_cast<std::size_t>(data.CmdListsCount));
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& now = *data.CmdLists[n];
    List& was = lists_[static_cast<std::size_t>(n)];
    was.commands.clear();
    for (const ImDrawCmd& c : now.CmdBuffer)
      was.commands.push_back(
          {c.ClipRect, c.TextureId, c.VtxOffset, c.IdxOffset, c.ElemCount, c.UserCallback != nullptr});
    was.vertices.assign(now.VtxBuffer.Data, now.VtxBuffer.Data + now.VtxBuffer.Size);
    was.indices.assign(now.IdxBuffer.Data, now.IdxBuffer.Data + now.IdxBuffer.Size);
  }
}

}  // namespace qov::ui
