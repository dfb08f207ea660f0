// Painting the tree: boxes, texts, buttons and scrollables, and the walk that hands every node to its
// painter.
#include "ui/window_impl.hpp"

#include <algorithm>
#include <cmath>

#include "ui/layout.hpp"
#include "ui/shapes.hpp"

namespace qov::ui {

using namespace window_detail;

namespace {

// Leaves a clockwise path from the top left corner for the caller to stroke closed. y grows
// downwards, so pi to 1.5 pi is the top left quarter.
void path_rounded(ImDrawList* dl, ImVec2 a, ImVec2 b, Radius r) {
  // Arcs that meet exactly would leave a zero-length segment, which the anti-aliased stroke turns into a
  // spike.
  const float limit = std::max(0.0f, std::min(b.x - a.x, b.y - a.y) * 0.5f - 0.5f);
  // A radius too large for the box shrinks to the limit: in a 100 by 20 box a radius of 50 becomes
  // 9.5.
  const float tl = std::clamp(r.top_left, 0.0f, limit);
  const float tr = std::clamp(r.top_right, 0.0f, limit);
  const float br = std::clamp(r.bottom_right, 0.0f, limit);
  const float bl = std::clamp(r.bottom_left, 0.0f, limit);
  constexpr float pi = 3.14159265358979f;
  if (tl > 0)
    dl->PathArcTo(ImVec2(a.x + tl, a.y + tl), tl, pi, pi * 1.5f);
  else
    dl->PathLineTo(a);
  if (tr > 0)
    dl->PathArcTo(ImVec2(b.x - tr, a.y + tr), tr, pi * 1.5f, pi * 2.0f);
  else
    dl->PathLineTo(ImVec2(b.x, a.y));
  if (br > 0)
    dl->PathArcTo(ImVec2(b.x - br, b.y - br), br, 0.0f, pi * 0.5f);
  else
    dl->PathLineTo(b);
  if (bl > 0)
    dl->PathArcTo(ImVec2(a.x + bl, b.y - bl), bl, pi * 0.5f, pi);
  else
    dl->PathLineTo(ImVec2(a.x, b.y));
}

}  // namespace

void window_detail::draw_box(ImDrawList* dl, const ImRect& r, std::optional<Color> background,
                             const Border& border) {
  if (r.GetWidth() <= 0 || r.GetHeight() <= 0) return;
  const bool has_border = border.width > 0 && border.color.a > 0;
  const bool opaque = background && background->a >= 1.0f;
  if (has_border && opaque) {
    // Border colour under the background inset by the border width: crisp, and no stroke geometry.
    const float w = border.width;
    const Radius& o = border.radius;
    fill_rounded_rect(dl, r.Min, r.Max, o, col(border.color));
    // Keeps the corners concentric: an outer radius of 8 with a border of 2 leaves 6 inside, and a
    // border wider than the radius gives a square corner.
    const Radius inner(std::max(o.top_left - w, 0.0f), std::max(o.top_right - w, 0.0f),
                       std::max(o.bottom_right - w, 0.0f), std::max(o.bottom_left - w, 0.0f));
    fill_rounded_rect(dl, ImVec2(r.Min.x + w, r.Min.y + w), ImVec2(r.Max.x - w, r.Max.y - w), inner,
                      col(*background));
    return;
  }
  // A border-coloured box would show through a translucent background, so in this case the border
  // is stroked on top instead.
  if (background && background->a > 0) fill_rounded_rect(dl, r.Min, r.Max, border.radius, col(*background));
  if (has_border) {
    // A stroke is centred on its path, so the path moves in by half the width: with a border of 2
    // it runs 1 inside the edge and covers 0 to 2.
    const float h = border.width * 0.5f;
    const Radius& o = border.radius;
    const Radius inner(std::max(o.top_left - h, 0.0f), std::max(o.top_right - h, 0.0f),
                       std::max(o.bottom_right - h, 0.0f), std::max(o.bottom_left - h, 0.0f));
    path_rounded(dl, ImVec2(r.Min.x + h, r.Min.y + h), ImVec2(r.Max.x - h, r.Max.y - h), inner);
    dl->PathStroke(col(border.color), ImDrawFlags_Closed, border.width);
  }
}

// `off` takes layout space to the screen, with the scroll of the scrollables around the node
// already in it. `text` is the colour for texts without their own. `seed` stands for the node's
// place in the tree, and widget ids are hashed from it.
void Window::Impl::paint(const Node& n, ImVec2 off, Color text, ImGuiID seed) {
  const ImRect r(n.bounds.x + off.x, n.bounds.y + off.y, n.bounds.right() + off.x, n.bounds.bottom() + off.y);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImRect clip(dl->GetClipRectMin(), dl->GetClipRectMax());
  // Skips the whole subtree, so a button out of view takes no input in this frame.
  if (!clip.Overlaps(r)) return;
  switch (n.kind) {
    case NodeKind::Text:
      paint_text(n, r, text);
      return;
    case NodeKind::Space:
      return;
    case NodeKind::Container:
    case NodeKind::Row:
    case NodeKind::Column:
    case NodeKind::WrapRow: {
      if (n.style) {
        draw_box(dl, r, n.style->background, n.style->border);
        if (n.style->text_color) text = *n.style->text_color;
      }
      if (n.clip) ImGui::PushClipRect(r.Min, r.Max, true);
      for (std::size_t i = 0; i < n.children.size(); ++i)
        paint(n.children[i], off, text, child_seed(seed, i));
      if (n.clip) ImGui::PopClipRect();
      return;
    }
    case NodeKind::Button:
      paint_button(n, r, off, seed);
      return;
    case NodeKind::Scrollable:
      paint_scrollable(n, r, off, text, seed);
      return;
    case NodeKind::TextInput:
      paint_input(n, r);
      return;
    case NodeKind::Editor:
      paint_editor(n, r);
      return;
    case NodeKind::Slider:
      paint_slider(n, r, seed);
      return;
    case NodeKind::Image:
      paint_image(n, r);
      return;
  }
}

void Window::Impl::paint_text(const Node& n, const ImRect& r, Color inherited) {
  const TextData& t = *n.text;
  const float size = text_size_of(t, settings.text_size);
  ImFont* f = fonts.pick(size, t.bold);
  const float lh = line_height_of(size, t.line_height);
  const ImU32 c = col(t.color.value_or(inherited));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float clip_top = dl->GetClipRectMin().y;
  const float clip_bottom = dl->GetClipRectMax().y;
  float y = r.Min.y;
  const char* base = t.content.data();
  std::string scratch;
  for (const TextLine& line : t.lines) {
    if (y + lh >= clip_top && y <= clip_bottom && (line.end > line.begin || line.ellipsis)) {
      float x = r.Min.x;
      if (t.align == Align::Center) x += std::floor((r.GetWidth() - line.width) * 0.5f);
      if (t.align == Align::End) x += r.GetWidth() - line.width;
      std::string cut;
      std::string_view part(base + line.begin, line.end - line.begin);
      // `cut` owns the joined bytes that `part` then points to, so it has to outlive the draw
      // call.
      if (line.ellipsis) part = cut.append(part).append("…");
      const std::string_view shown = fonts.drawable(f, part, scratch);
      // Centres the text size in the line height and lands on a whole pixel: size 20 at factor 1.5
      // gives a height of 30, so the text starts 5 below the line's top.
      dl->AddText(f, size, ImVec2(x, std::floor(y + (lh - size) * 0.5f)), c, shown.data(),
                  shown.data() + shown.size());
    }
    y += lh;
  }
}

void Window::Impl::paint_button(const Node& n, const ImRect& r, ImVec2 off, ImGuiID seed) {
  const ButtonData& b = *n.button;
  // Without a handler the button stays disabled and is not registered with ImGui, so it can't be
  // hovered or pressed.
  ButtonStatus status = ButtonStatus::Disabled;
  if (b.on_press) {
    const ImGuiID id = ImHashStr("button", 0, seed);
    // The id is hashed here, not taken through the window's GetID, which is what keeps an active item
    // alive: without this a press held over two frames is dropped, and its release clicks nothing.
    ImGui::KeepAliveID(id);
    if (ImGui::ItemAdd(r, id)) {
      bool hovered = false;
      bool held = false;
      const bool pressed = ImGui::ButtonBehavior(r, id, &hovered, &held);
      status =
          held && hovered ? ButtonStatus::Pressed : (hovered ? ButtonStatus::Hovered : ButtonStatus::Active);
      if (pressed) out.push_back(interaction(Interaction::Kind::Press, b.on_press));
    } else {
      status = ButtonStatus::Active;
    }
  }
  const ButtonStyle s = b.style ? b.style(status) : default_button_style(dark_theme(), status);
  draw_box(ImGui::GetWindowDrawList(), r, s.background, s.border);
  for (std::size_t i = 0; i < n.children.size(); ++i)
    paint(n.children[i], off, s.text_color, child_seed(seed, i));
}

void Window::Impl::paint_scrollable(const Node& n, const ImRect& r, ImVec2 off, Color text, ImGuiID seed) {
  // ImGui reads a zero child size as "the rest of the window": a list squeezed to nothing would spread
  // over everything below it.
  if (r.GetWidth() < 1.0f || r.GetHeight() < 1.0f) return;
  // Lazy rows need an id, since their place is stored under it; without one the column is painted
  // like any other child.
  if (!n.id.empty() && !n.children.empty() && n.children.front().lazy) {
    paint_lazy_scrollable(n, r, off, text, seed);
    return;
  }
  // With an id the scroll place follows the widget wherever it sits in the tree; without one it is
  // tied to its position through the seed.
  const ImGuiID sid = n.id.empty() ? ImHashStr("scroll", 0, seed) : ImHashStr(n.id.c_str());
  ScrollState& ss = scrolls[sid];
  const float max = std::max(n.content_height - r.GetHeight(), 0.0f);
  // A relative place is applied again when the range changes: at relative_y 1, content growing so
  // that max goes from 300 to 500 moves the view from 300 to 500.
  const bool apply = ss.apply || (ss.relative && max != ss.last_max);
  const float target = ss.relative ? ss.relative_y * max : std::clamp(ss.offset, 0.0f, max);
  ImGui::SetCursorScreenPos(r.Min);
  if (apply) ImGui::SetNextWindowScroll(ImVec2(-1.0f, target));
  ImGui::SetNextWindowContentSize(ImVec2(0.0f, n.content_height));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav;
  if (!n.scrollbar) flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::BeginChild(sid, ImVec2(r.GetWidth(), r.GetHeight()), false, flags);
  const float sy = ImGui::GetScrollY();
  // A scroll that differs from the target without having been set in this frame is taken as the
  // user's: it becomes a plain offset and ends the relative mode.
  if (apply) {
    ss.apply = false;
  } else if (std::fabs(sy - std::floor(target)) > 0.5f) {  // the scroll lands on whole pixels
    ss.relative = false;
    ss.offset = sy;
  }
  ss.last_max = max;
  ss.shown = sy;
  // Bounds are in unscrolled content coordinates, so the scroll is subtracted here for everything
  // inside.
  const ImVec2 inner(off.x, off.y - sy);
  for (std::size_t i = 0; i < n.children.size(); ++i) paint(n.children[i], inner, text, child_seed(seed, i));
  ImGui::EndChild();
}

// The layout placed the view; a scroll by the user (wheel, scrollbar) is handed back to the list's place,
// and past the rows built it asks for another layout before the next frame.
void Window::Impl::paint_lazy_scrollable(const Node& n, const ImRect& r, ImVec2 off, Color text,
                                         ImGuiID seed) {
  const ImGuiID sid = ImHashStr(n.id.c_str());
  ScrollState& ss = scrolls[sid];
  LazyListState& ls = lists[n.id];
  // ImGui keeps the scroll on whole pixels.
  const bool apply = ls.placed && std::fabs(std::floor(ls.offset) - ss.shown) > 0.5f;
  ImGui::SetCursorScreenPos(r.Min);
  if (apply) ImGui::SetNextWindowScroll(ImVec2(-1.0f, ls.offset));
  ImGui::SetNextWindowContentSize(ImVec2(0.0f, n.content_height));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav;
  if (!n.scrollbar) flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  // Used up by this frame, so the next one reads a moved scroll as the user's unless a layout
  // places the view again.
  ls.placed = false;
  ImGui::BeginChild(sid, ImVec2(r.GetWidth(), r.GetHeight()), false, flags);
  const float sy = ImGui::GetScrollY();
  // Compares with the scroll of the last frame, so `shown` may only be updated after this.
  if (!apply && std::fabs(sy - ss.shown) > 0.5f) {
    lazy_user_scrolled(ls, sy);
    // Asks early, at half the margin: a viewport of 600 has a margin of 300 and uses 150 here, so
    // with band_top at 1000 a scroll to less than 1150 asks for a layout. At the very top or
    // bottom of the content there are no further rows, and nothing is asked.
    const float margin = lazy_margin(ls.viewport) * 0.5f;
    if ((sy - margin < ls.band_top && ls.band_top > 0) ||
        (sy + ls.viewport + margin > ls.band_bottom && ls.band_bottom < ls.content)) {
      ls.relayout = true;
    }
  }
  ss.shown = sy;
  const ImVec2 inner(off.x, off.y - sy);
  const Node& column = n.children.front();
  // The column is not passed to paint, which would seed its rows by position, so its box and text
  // colour are handled here.
  if (column.style) {
    const ImRect cr(column.bounds.x + inner.x, column.bounds.y + inner.y, column.bounds.right() + inner.x,
                    column.bounds.bottom() + inner.y);
    draw_box(ImGui::GetWindowDrawList(), cr, column.style->background, column.style->border);
    if (column.style->text_color) text = *column.style->text_color;
  }
  // Rows are told apart by key, not position: the rows built shift as the view moves.
  for (std::size_t i = 0; i < column.children.size(); ++i) {
    // row_keys runs parallel to children. An id hashed from the key stays with its row, so a press
    // held while rows are inserted above does not pass to another row.
    const ImGuiID row_seed = ImHashData(&column.row_keys[i], sizeof(std::uint64_t), child_seed(seed, 0));
    paint(column.children[i], inner, text, row_seed);
  }
  ImGui::EndChild();
}

}  // namespace qov::ui
