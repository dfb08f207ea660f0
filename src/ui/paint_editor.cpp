// Editors. ImGui 1.86's multi-line input never wraps, so it only edits here: it keeps the text, the
// typing, deletion, clipboard, Select-all and undo, drawn invisibly over the box. The lines, the
// selection and the caret are laid out and drawn here, wrapped at the box width, and whatever maps a
// place on screen to the text (a click, a drag, Up, Down, Home, End, Page Up, Page Down) is decided on
// those lines and handed back to ImGui through its callback. No break is ever inserted into the text.
// ImGui's copy is the toolkit's form of the text (editor_slots.hpp): it is laid out, measured and drawn as
// it is, and mapped back to the application's text only in the action the editor reports. The editor
// scrolls by whole lines.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "ui/editor_lines.hpp"
#include "ui/window_impl.hpp"

namespace qov::ui {

using namespace window_detail;

namespace {

// What the callback needs to put the caret where the drawn lines have it.
struct EditorFrame {
  WidgetState* w = nullptr;
  std::uint64_t frame = 0;
  std::string* typed = nullptr;
  const TextMetrics* metrics = nullptr;
  float size = 0;
  float wrap_width = 0;
  float line_height = 0;
  int page_lines = 1;
  ImVec2 origin;  // top left of the first line on screen, without the scroll
  ImRect box;
};

bool pressed(ImGuiKey key) {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key));
}

}  // namespace

namespace {

// Block by block first: a key into megabytes of text compares them at memory speed.
constexpr std::size_t kCompareBlock = 4096;

std::size_t common_prefix(std::string_view a, std::string_view b, std::size_t most) {
  std::size_t n = 0;
  while (n + kCompareBlock <= most && std::memcmp(a.data() + n, b.data() + n, kCompareBlock) == 0)
    n += kCompareBlock;
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t most) {
  std::size_t n = 0;
  while (n + kCompareBlock <= most &&
         std::memcmp(a.data() + a.size() - n - kCompareBlock, b.data() + b.size() - n - kCompareBlock,
                     kCompareBlock) == 0)
    n += kCompareBlock;
  while (n < most && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
  return n;
}

}  // namespace

// The drawn lines of `text`, built again only when it, the width or the size changed; a changed text
// breaks again only the lines around the change.
const EditorLines& window_detail::lines_of(WidgetState& w, std::string_view text, float size, float width,
                                           const TextMetrics& metrics) {
  if (w.laid && w.laid_size == size && w.laid_width == width && w.laid_text != text) {
    const std::string_view was = w.laid_text;
    const std::size_t most = std::min(was.size(), text.size());
    const std::size_t prefix = common_prefix(was, text, most);
    const std::size_t suffix = common_suffix(was, text, most - prefix);
    const std::size_t old_size = was.size();
    w.laid_text.assign(text);
    w.laid->edit(w.laid_text, prefix, suffix, old_size);
  }
  if (!w.laid || w.laid_size != size || w.laid_width != width || w.laid_text != text) {
    w.laid.reset();
    w.laid_text.assign(text);
    w.laid_size = size;
    w.laid_width = width;
    w.laid.emplace(w.laid_text, size, width, metrics);
  }
  return *w.laid;
}

namespace {

// Mouse and caret moves that depend on the wrapped lines; ImGui's own moves follow unwrapped ones.
void steer(ImGuiInputTextCallbackData* d, EditorFrame& f) {
  WidgetState& w = *f.w;
  const ImGuiIO& io = ImGui::GetIO();
  const std::string_view text(d->Buf, static_cast<std::size_t>(d->BufTextLen));
  auto lines = [&]() -> const EditorLines& { return lines_of(w, text, f.size, f.wrap_width, *f.metrics); };
  const std::size_t prev_cursor = std::min(w.cursor, text.size());
  const std::size_t prev_anchor = std::min(w.anchor, text.size());
  auto hit = [&] {
    const EditorLines& l = lines();
    const float y = io.MousePos.y - f.origin.y + w.scroll;
    const long line = std::clamp(static_cast<long>(std::floor(y / f.line_height)), 0L,
                                 static_cast<long>(l.lines().size()) - 1);
    return l.offset_at(static_cast<std::size_t>(line), io.MousePos.x - f.origin.x);
  };
  std::optional<std::size_t> cursor;
  std::size_t anchor = 0;
  std::optional<float> goal;
  if (io.MouseDoubleClicked[0]) {
    w.dragging = false;  // ImGui selects all
  } else if (io.MouseClicked[0] && f.box.Contains(io.MousePos)) {
    cursor = hit();
    anchor = io.KeyShift ? prev_anchor : *cursor;
    w.dragging = true;
  } else if (w.dragging && io.MouseDown[0]) {
    if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0) {
      cursor = hit();
      anchor = prev_anchor;
    }
  } else if (!io.KeyCtrl && !io.KeyAlt && !io.KeySuper) {
    int delta = 0;
    if (pressed(ImGuiKey_UpArrow)) delta = -1;
    if (pressed(ImGuiKey_DownArrow)) delta = 1;
    if (pressed(ImGuiKey_PageUp)) delta = -f.page_lines;
    if (pressed(ImGuiKey_PageDown)) delta = f.page_lines;
    if (delta != 0) {
      const float x = w.goal_x && w.goal_cursor == prev_cursor ? *w.goal_x : lines().x_of(prev_cursor);
      cursor = lines().move_vertical(prev_cursor, delta, x);
      goal = x;
    } else if (pressed(ImGuiKey_Home)) {
      cursor = lines().line_start(prev_cursor);
    } else if (pressed(ImGuiKey_End)) {
      cursor = lines().line_stop(prev_cursor);
    }
    if (cursor) anchor = io.KeyShift ? prev_anchor : *cursor;
  }
  if (!io.MouseDown[0]) w.dragging = false;
  if (!cursor) return;
  w.goal_x = goal;
  w.goal_cursor = *cursor;
  d->CursorPos = static_cast<int>(*cursor);
  d->SelectionStart = static_cast<int>(anchor);
  d->SelectionEnd = static_cast<int>(*cursor);
}

// Keyboard focus from the application selects nothing of its own: the content's caret holds.
bool take_focus_place(ImGuiInputTextCallbackData* d, WidgetState& w, std::uint64_t frame) {
  if (!w.focus_place) return false;
  const auto [cursor, anchor] = *w.focus_place;
  w.focus_place.reset();
  if (frame > w.focus_until) return false;
  const int len = d->BufTextLen;
  d->CursorPos = std::min(static_cast<int>(cursor), len);
  d->SelectionStart = std::min(static_cast<int>(anchor), len);
  d->SelectionEnd = d->CursorPos;
  return true;
}

int editor_callback(ImGuiInputTextCallbackData* d) {
  auto& f = *static_cast<EditorFrame*>(d->UserData);
  WidgetState& w = *f.w;
  const bool placed = apply_forced_text(d, w) || take_focus_place(d, w, f.frame);
  if (!insert_typed(d, *f.typed) && !placed) steer(d, f);
  // Without a selection ImGui leaves both ends where the last one was, not at the caret.
  const int other = d->SelectionStart == d->SelectionEnd ? d->CursorPos
                    : d->SelectionStart == d->CursorPos  ? d->SelectionEnd
                                                         : d->SelectionStart;
  w.cursor = static_cast<std::size_t>(d->CursorPos);
  w.anchor = static_cast<std::size_t>(other);
  return 0;
}

}  // namespace

void Window::Impl::paint_editor(const Node& n, const ImRect& r) {
  const EditorData& ed = *n.editor;
  const EditorContent& c = ed.content;
  WidgetState& w = widgets[ed.key];
  w.seen = frames;
  const std::string label = "##" + ed.key;
  const ImGuiID wid = ImGui::GetID(label.c_str());
  const bool active = ImGui::GetActiveID() == wid;
  CharSlots& sl = slots();
  take_text(w, c.text(), sl);
  // A replaced content (new revision) or one that refused the widget's last action wins over the widget.
  if (c.revision() != w.revision || w.buffer != w.shown) {
    w.revision = c.revision();
    w.buffer = w.shown;
    if (active) {
      w.force = true;
      w.want_cursor = w.plain ? c.cursor_offset() : shown_offset(c.text(), c.cursor_offset());
    }
  }
  const bool enabled = static_cast<bool>(ed.on_action);
  const InputStatus status = !enabled    ? InputStatus::Disabled
                             : active    ? InputStatus::Focused
                             : w.hovered ? InputStatus::Hovered
                                         : InputStatus::Active;
  const EditorStyle s = ed.style ? ed.style(status) : default_editor_style(dark_theme(), status);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  draw_box(dl, r, s.background, s.border);

  const Padding& pad = n.padding;
  const float size = ed.text_size;
  const float lh = editor_line_height(size);
  const ImRect inner(r.Min.x + pad.left, r.Min.y + pad.top, r.Max.x - pad.right, r.Max.y - pad.bottom);
  EditorFrame frame;
  frame.w = &w;
  frame.frame = frames;
  frame.typed = &typed_now();
  frame.metrics = &shown_metrics;
  frame.size = size;
  frame.wrap_width = editor_wrap_width(r.GetWidth(), pad);
  frame.line_height = lh;
  frame.page_lines = std::max(1, static_cast<int>(inner.GetHeight() / lh));
  frame.origin = inner.Min;
  frame.box = r;

  // The ImGui widget: it takes the clicks and keys over the whole box and draws nothing.
  ImFont* f = fonts.pick(size, false);
  ImGui::PushFont(f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pad.left, pad.top));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 1.0f);  // ImGui asserts on none
  const ImVec4 none(0, 0, 0, 0);
  for (ImGuiCol c : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_Text,
                     ImGuiCol_TextSelectedBg, ImGuiCol_ScrollbarBg, ImGuiCol_ScrollbarGrab}) {
    ImGui::PushStyleColor(c, none);
  }
  if (pending_focus == ed.key) {
    ImGui::SetKeyboardFocusHere();
    pending_focus.clear();
    settle_frames = 2;  // ImGui activates the widget a frame after the request
    if (!active) {
      const auto shown = [&](std::size_t o) { return w.plain ? o : shown_offset(c.text(), o); };
      w.focus_place = std::pair{shown(c.cursor_offset()), shown(c.anchor_offset())};
      w.focus_until = frames + 2;
    }
  }
  ImGui::SetCursorScreenPos(r.Min);
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackAlways;
  if (!enabled || !w.exact) flags |= ImGuiInputTextFlags_ReadOnly;
  ImGui::InputTextMultiline(label.c_str(), &w.buffer, ImVec2(r.GetWidth(), r.GetHeight()), flags,
                            editor_callback, &frame);
  w.hovered = ImGui::IsItemHovered();
  const bool now_active = ImGui::IsItemActive();
  ImGui::PopStyleColor(7);
  ImGui::PopStyleVar(3);
  ImGui::PopFont();

  // The lines as drawn, scrolled by whole lines so that the caret's line stays in the box.
  const EditorLines& lines = lines_of(w, w.buffer, size, frame.wrap_width, shown_metrics);
  const std::size_t rows = std::max<std::size_t>(1, static_cast<std::size_t>(inner.GetHeight() / lh));
  const std::size_t max_top = lines.lines().size() > rows ? lines.lines().size() - rows : 0;
  if (now_active && (w.cursor != w.shown_cursor || w.buffer.size() != w.shown_size)) {
    const std::size_t line = lines.line_of(w.cursor);
    if (line < w.top_line) w.top_line = line;
    if (line >= w.top_line + rows) w.top_line = line + 1 - rows;
  }
  if (w.hovered && ImGui::GetIO().MouseWheel != 0) {
    const long step = static_cast<long>(std::lround(ImGui::GetIO().MouseWheel * 3));
    w.top_line = static_cast<std::size_t>(std::max(0L, static_cast<long>(w.top_line) - step));
  }
  w.top_line = std::min(w.top_line, max_top);
  w.scroll = static_cast<float>(w.top_line) * lh;
  w.shown_cursor = w.cursor;
  w.shown_size = w.buffer.size();

  // Lines stand at whole steps from the first one shown, which stands at the top of the box.
  const ImVec2 origin(inner.Min.x, inner.Min.y - w.scroll);
  const float glyph_dy = std::floor((lh - size) * 0.5f);
  dl->PushClipRect(inner.Min, inner.Max, true);
  if (w.buffer.empty() && !ed.placeholder.empty()) {
    dl->AddText(f, size, ImVec2(origin.x, origin.y + glyph_dy), col(s.placeholder), ed.placeholder.c_str());
  }
  const auto& ls = lines.lines();
  const std::size_t sel_a = std::min(w.cursor, w.anchor);
  const std::size_t sel_b = std::max(w.cursor, w.anchor);
  const bool selection = now_active && sel_a != sel_b;
  const char* base = w.buffer.c_str();
  for (std::size_t k = w.top_line; k < ls.size(); ++k) {
    const float top = inner.Min.y + static_cast<float>(k - w.top_line) * lh;
    if (top > inner.Max.y) break;
    const EditorLines::Line& l = ls[k];
    if (selection) {
      // A hard line holds its line feed: a selection across it shows a space's width past the text.
      const std::size_t cover = l.soft ? ls[k + 1].begin : l.stop + 1;
      if (sel_b > l.begin && sel_a < cover) {
        const float x0 = lines.x_in_line(k, std::max(sel_a, l.begin));
        float x1 = lines.x_in_line(k, std::min(sel_b, cover));
        if (!l.soft && sel_b > l.stop) x1 += fonts.width(" ", size, false);
        dl->AddRectFilled(ImVec2(origin.x + x0, top), ImVec2(origin.x + x1, top + lh), col(s.selection));
      }
    }
    if (l.end > l.begin) {
      dl->AddText(f, size, ImVec2(origin.x, std::floor(top + glyph_dy)), col(s.value), base + l.begin,
                  base + l.end);
    }
  }
  if (now_active) {
    const std::size_t k = lines.line_of(w.cursor);
    const float x = std::floor(origin.x + lines.x_in_line(k, w.cursor));
    const float y =
        std::floor(inner.Min.y + (static_cast<float>(k) - static_cast<float>(w.top_line)) * lh + glyph_dy);
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 1, y + size), col(s.value));
  }
  dl->PopClipRect();

  if (now_active) {
    active_id = wid;
    active_binding = ed.key_binding;
    active_is_editor = true;
  }
  if (!enabled) return;
  const bool changed = w.buffer != w.shown;
  const std::size_t cursor = now_active ? text_offset_of(w, w.cursor, sl) : 0;
  const std::size_t anchor = now_active ? text_offset_of(w, w.anchor, sl) : 0;
  if (changed || (now_active && (cursor != c.cursor_offset() || anchor != c.anchor_offset()))) {
    EditorAction a;
    a.text = changed ? from_editable(w.buffer, sl) : c.text();
    a.cursor = now_active ? cursor : a.text.size();
    a.anchor = now_active ? anchor : a.cursor;
    a.edit = changed;
    // An action the application did not apply is not sent again every frame.
    if (w.sent && *w.sent == a) return;
    w.sent = a;
    Interaction i = interaction(Interaction::Kind::Action, ed.on_action);
    i.action = std::move(a);
    out.push_back(std::move(i));
  } else {
    w.sent.reset();
  }
}

}  // namespace qov::ui
