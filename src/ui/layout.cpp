/*
 * Sizes and places the nodes of an element tree for a viewport. A node is measured within an
 * offered width and height, either of which may be infinite; containers measure their children
 * first and then set the children's positions relative to their own corner. A final walk from the
 * root turns these positions into absolute ones. Scrollables with lazy rows build only the rows
 * near the view, and keep offsets and measured heights in the caller's list state from one layout
 * to the next.
 */
#include "ui/layout.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "ui/editor_lines.hpp"
#include "ui/text_layout.hpp"

namespace qov::ui {
namespace {

bool is_box(NodeKind k) {
  return k == NodeKind::Container || k == NodeKind::Row || k == NodeKind::Column || k == NodeKind::WrapRow ||
         k == NodeKind::Button;
}

// A shrink box counts as filling when a child does, through nested shrink boxes. A row holding a
// shrink container around a fill-width space thus gives that container a share of the leftover
// width. A fixed width ends the search.
bool fills_width(const Node& n) {
  if (n.width.is_fill()) return true;
  if (!n.width.is_shrink() || !is_box(n.kind)) return false;
  return std::any_of(n.children.begin(), n.children.end(), [](const Node& c) { return fills_width(c); });
}

bool fills_height(const Node& n) {
  if (n.height.is_fill()) return true;
  if (!n.height.is_shrink() || !is_box(n.kind)) return false;
  return std::any_of(n.children.begin(), n.children.end(), [](const Node& c) { return fills_height(c); });
}

// Filling needs a finite offer; with an infinite one it falls back to the content, so a fill
// height inside a scrollable with 120 of content gives 120. The result never exceeds the offer,
// even for a fixed length.
float resolve(Length l, bool fluid, float avail, float content) {
  if (l.is_fixed()) return std::min(l.value, avail);
  if ((l.is_fill() || fluid) && std::isfinite(avail)) return avail;
  return std::min(content, avail);
}

// A child larger than its space has negative free room, which counts as 0, so it starts at the
// near edge and overflows at the far one. Centring rounds down: 15 free gives an offset of 7.
float aligned(Align a, float free) {
  free = std::max(free, 0.0f);
  switch (a) {
    case Align::Start:
      return 0;
    case Align::Center:
      return std::floor(free / 2);
    case Align::End:
      return free;
  }
  return 0;
}

// Padding larger than a finite offer leaves 0 instead of a negative size, while an infinite offer
// stays infinite.
float minus(float avail, float d) {
  return std::isfinite(avail) ? std::max(avail - d, 0.0f) : avail;
}

// Measures one tree. The metrics and the lists are borrowed and must outlive it; the lists may be
// null.
class Layouter {
 public:
  Layouter(const TextMetrics& m, float default_size, LazyLists* lists)
      : m_(m), default_size_(default_size), lists_(lists) {}

  // Narrows the offer by the node's own limits, so the handlers below see the tighter one. A
  // scrollable's max_height is left to its viewport calculation. Only width and height are stored
  // here; x and y belong to the parent. A parent may run a child again with another offer, and the
  // last size stands.
  Size run(Node& n, float aw, float ah) {
    if (n.max_width) aw = std::min(aw, *n.max_width);
    if (n.max_height && n.kind != NodeKind::Scrollable) ah = std::min(ah, *n.max_height);
    if (n.width.is_fixed()) aw = std::min(aw, n.width.value);
    if (n.height.is_fixed()) ah = std::min(ah, n.height.value);
    Size s;
    switch (n.kind) {
      case NodeKind::Text:
        s = text(n, aw, ah);
        break;
      case NodeKind::Space:
        s = {resolve(n.width, false, aw, 0), resolve(n.height, false, ah, 0)};
        break;
      case NodeKind::Container:
      case NodeKind::Button:
        s = box(n, aw, ah);
        break;
      case NodeKind::Row:
        s = row(n, aw, ah);
        break;
      case NodeKind::Column:
        s = column(n, aw, ah);
        break;
      case NodeKind::WrapRow:
        s = wrap_row(n, aw, ah);
        break;
      case NodeKind::Scrollable:
        s = scrollable(n, aw, ah);
        break;
      case NodeKind::TextInput:
        s = text_input(n, aw, ah);
        break;
      case NodeKind::Editor:
        s = editor(n, aw, ah);
        break;
      case NodeKind::Slider:
        s = {resolve(n.width, false, aw, 0), resolve(n.height, false, ah, 18)};
        break;
      case NodeKind::Image:
        s = image(n, aw, ah);
        break;
    }
    n.bounds.width = s.width;
    n.bounds.height = s.height;
    return s;
  }

 private:
  Size text(Node& n, float aw, float ah) {
    TextData& t = *n.text;
    const float size = text_size_of(t, default_size_);
    t.lines = break_lines_cached(t.content, size, t.bold, t.wrap, aw, m_);
    float w = 0;
    for (const TextLine& l : t.lines) w = std::max(w, l.width);
    // Rounded up so a widest line of 80.2 gets 81 and keeps room for its fraction; resolve still
    // caps it at the offer.
    w = std::ceil(w);
    const float h = static_cast<float>(t.lines.size()) * line_height_of(size, t.line_height);
    return {resolve(n.width, false, aw, w), resolve(n.height, false, ah, h)};
  }

  // An editor of a fixed height keeps it (its text wraps and scrolls inside); without one it is as high
  // as its wrapped lines.
  Size editor(Node& n, float aw, float ah) {
    const EditorData& ed = *n.editor;
    // The content width is given as 0, so an editor gets its width from a fill or fixed length,
    // not from its text. The wrapped height below depends on this width, so it must be settled
    // first.
    const float w = resolve(n.width, false, aw, 0);
    // Measured for the glyphs it needs, which the toolkit's input then finds in the font.
    (void)m_.width(ed.placeholder, ed.text_size, false);
    if (n.height.is_fixed()) return {w, resolve(n.height, false, ah, 0)};
    const EditorLines lines(ed.content.text(), ed.text_size, editor_wrap_width(w, n.padding), m_);
    const float content = lines.content_height(editor_line_height(ed.text_size)) + n.padding.vertical();
    return {w, resolve(n.height, false, ah, content)};
  }

  // Lays out the first child only. The box's own size follows from the child's, and the child is
  // aligned last because the free room is known only then.
  Size box(Node& n, float aw, float ah) {
    const Padding& p = n.padding;
    if (n.children.empty()) {
      return {resolve(n.width, false, aw, p.horizontal()), resolve(n.height, false, ah, p.vertical())};
    }
    Node& c = n.children.front();
    const Size cs = run(c, minus(aw, p.horizontal()), minus(ah, p.vertical()));
    const float w = resolve(n.width, fills_width(n), aw, cs.width + p.horizontal());
    const float h = resolve(n.height, fills_height(n), ah, cs.height + p.vertical());
    c.bounds.x = p.left + aligned(n.align_x, w - p.horizontal() - cs.width);
    c.bounds.y = p.top + aligned(n.align_y, h - p.vertical() - cs.height);
    return {w, h};
  }

  // Children that don't fill are measured first, in order, each offered what the earlier ones
  // left. The filling ones then divide the remainder, so their position among the siblings doesn't
  // affect their share.
  Size row(Node& n, float aw, float ah) {
    const Padding& p = n.padding;
    const float inner_w = minus(aw, p.horizontal());
    const float inner_h = minus(ah, p.vertical());
    const std::size_t count = n.children.size();
    // Gaps are taken off up front: an inner width of 200 with three children and a spacing of 10
    // leaves 180 to hand out.
    float remaining = minus(inner_w, n.spacing * static_cast<float>(count > 0 ? count - 1 : 0));
    std::size_t fill_count = 0;
    for (Node& c : n.children) {
      if (fills_width(c)) {
        ++fill_count;
        continue;
      }
      const Size s = run(c, std::max(remaining, 0.0f), inner_h);
      remaining = minus(remaining, s.width);
    }
    if (fill_count > 0) {
      const float share =
          std::isfinite(remaining) ? std::floor(remaining / static_cast<float>(fill_count)) : remaining;
      // Shares are whole numbers and the last filling child takes what is left: 100 among three
      // gives 33, 33 and 34. If an earlier one stops at its max_width, its unused part also goes
      // to the last.
      float left = remaining;
      std::size_t seen = 0;
      for (Node& c : n.children) {
        if (!fills_width(c)) continue;
        ++seen;
        run(c, seen == fill_count ? left : share, inner_h);
        left = minus(left, c.bounds.width);
      }
    }
    float content_w = 0;
    float content_h = 0;
    for (const Node& c : n.children) {
      content_w += c.bounds.width;
      if (!fills_height(c) || !std::isfinite(inner_h)) content_h = std::max(content_h, c.bounds.height);
    }
    if (count > 0) content_w += n.spacing * static_cast<float>(count - 1);
    const float w = resolve(n.width, fills_width(n), aw, content_w + p.horizontal());
    const float h = resolve(n.height, fills_height(n), ah, content_h + p.vertical());
    const float cross = h - p.vertical();
    float x = p.left;
    for (Node& c : n.children) {
      // The row's height is known only now, so a filling child of another height is run again for
      // it, offered the width it already has. This must precede the alignment below, which reads
      // the child's new height.
      if (fills_height(c) && std::isfinite(inner_h) && c.bounds.height != cross)
        run(c, c.bounds.width, cross);
      c.bounds.x = x;
      c.bounds.y = p.top + aligned(n.align_y, cross - c.bounds.height);
      x += c.bounds.width + n.spacing;
    }
    return {w, h};
  }

  // Works like row along the other axis, but under an unbounded height there is nothing to share:
  // filling children are then measured with the others at their content height and the second loop
  // is skipped. That is why the share needs no test for infinity.
  Size column(Node& n, float aw, float ah) {
    const Padding& p = n.padding;
    const float inner_w = minus(aw, p.horizontal());
    const float inner_h = minus(ah, p.vertical());
    const std::size_t count = n.children.size();
    float remaining = minus(inner_h, n.spacing * static_cast<float>(count > 0 ? count - 1 : 0));
    std::size_t fill_count = 0;
    const bool finite = std::isfinite(inner_h);
    for (Node& c : n.children) {
      if (finite && fills_height(c)) {
        ++fill_count;
        continue;
      }
      const Size s = run(c, inner_w, finite ? std::max(remaining, 0.0f) : kInfinite);
      remaining = minus(remaining, s.height);
    }
    if (fill_count > 0) {
      const float share = std::floor(remaining / static_cast<float>(fill_count));
      float left = remaining;
      std::size_t seen = 0;
      for (Node& c : n.children) {
        if (!fills_height(c)) continue;
        ++seen;
        run(c, inner_w, seen == fill_count ? left : share);
        left = minus(left, c.bounds.height);
      }
    }
    float content_w = 0;
    float content_h = 0;
    for (const Node& c : n.children) {
      content_h += c.bounds.height;
      content_w = std::max(content_w, c.bounds.width);
    }
    if (count > 0) content_h += n.spacing * static_cast<float>(count - 1);
    const float w = resolve(n.width, fills_width(n), aw, content_w + p.horizontal());
    const float h = resolve(n.height, fills_height(n), ah, content_h + p.vertical());
    const float cross = w - p.horizontal();
    float y = p.top;
    for (Node& c : n.children) {
      c.bounds.y = y;
      c.bounds.x = p.left + aligned(n.align_x, cross - c.bounds.width);
      y += c.bounds.height + n.spacing;
    }
    return {w, h};
  }

  Size wrap_row(Node& n, float aw, float ah) {
    const Padding& p = n.padding;
    const float inner_w = minus(aw, p.horizontal());
    // A negative line_spacing means the gap between lines equals the gap between children.
    const float gap_y = n.line_spacing >= 0 ? n.line_spacing : n.spacing;
    for (Node& c : n.children) run(c, inner_w, kInfinite);
    // Group into lines, then place each line with its children aligned inside the line height.
    float y = p.top;
    float widest = 0;
    std::size_t i = 0;
    while (i < n.children.size()) {
      std::size_t j = i;
      float line_w = 0;
      float line_h = 0;
      while (j < n.children.size()) {
        const float add = n.children[j].bounds.width + (j > i ? n.spacing : 0);
        // The first child of a line is accepted even if too wide, otherwise the outer loop would
        // never advance. The 0.01 absorbs float rounding: with an inner width of 100 and a spacing
        // of 10, widths 45 and 45 fill a line exactly and a third child starts the next.
        if (j > i && line_w + add > inner_w + 0.01f) break;
        line_w += add;
        line_h = std::max(line_h, n.children[j].bounds.height);
        ++j;
      }
      float x = p.left;
      for (std::size_t k = i; k < j; ++k) {
        Node& c = n.children[k];
        c.bounds.x = x;
        c.bounds.y = y + aligned(n.align_y, line_h - c.bounds.height);
        x += c.bounds.width + n.spacing;
      }
      widest = std::max(widest, line_w);
      // The gap is added only when another line follows, so the content height has no trailing
      // gap.
      y += line_h + (j < n.children.size() ? gap_y : 0);
      i = j;
    }
    const float content_h = y - p.top;
    return {resolve(n.width, false, aw, widest + p.horizontal()),
            resolve(n.height, false, ah, content_h + p.vertical())};
  }

  Size scrollable(Node& n, float aw, float ah) {
    if (n.children.empty()) return {resolve(n.width, false, aw, 0), resolve(n.height, false, ah, 0)};
    Node& c = n.children.front();
    if (c.lazy) return lazy_scrollable(n, c, aw, ah);
    const float avail_w = std::isfinite(aw) ? aw : kInfinite;
    // The unlimited height yields the child's full height, which decides below whether it
    // overflows.
    Size cs = run(c, avail_w, kInfinite);
    auto viewport_h = [&](float content) {
      float h = resolve(n.height, false, ah, content);
      if (n.max_height) h = std::min(h, *n.max_height);
      return h;
    };
    float vh = viewport_h(cs.height);
    // Half a pixel of slack keeps rounding from raising a scrollbar. With one, the child is run
    // again in the narrower width, where text may wrap into more lines, so the viewport height is
    // taken anew as well.
    n.scrollbar = cs.height > vh + 0.5f;
    if (n.scrollbar && std::isfinite(avail_w)) {
      cs = run(c, std::max(avail_w - kScrollbarWidth, 0.0f), kInfinite);
      vh = viewport_h(cs.height);
    }
    c.bounds.x = 0;
    c.bounds.y = 0;
    n.content_height = cs.height;
    const float w = resolve(n.width, false, aw, cs.width + (n.scrollbar ? kScrollbarWidth : 0));
    return {w, vh};
  }

  Size text_input(Node& n, float aw, float ah) {
    const InputData& in = *n.input;
    const float lh = line_height_of(in.text_size, 1.3f);
    const float content =
        std::max(m_.width(in.value, in.text_size, false), m_.width(in.placeholder, in.text_size, false));
    return {resolve(n.width, false, aw, std::ceil(content) + n.padding.horizontal()),
            resolve(n.height, false, ah, lh + n.padding.vertical())};
  }

  // Both axes are resolved on their own: a fixed width doesn't scale a shrink height, which stays
  // the image's pixel height. Without an image both content sizes are 0.
  Size image(Node& n, float aw, float ah) {
    const ImageData& d = *n.image;
    const float iw = d.image ? static_cast<float>(d.image->width) : 0;
    const float ih = d.image ? static_cast<float>(d.image->height) : 0;
    return {resolve(n.width, false, aw, iw), resolve(n.height, false, ah, ih)};
  }

  float viewport_height(const Node& n, float ah, float content) const {
    float h = resolve(n.height, false, ah, content);
    if (n.max_height) h = std::min(h, *n.max_height);
    return h;
  }

  // Places the view by its mode, builds and measures the rows near it until the heights settle, and keeps
  // the rows that overlap the view and its margins as the column's children.
  Size lazy_scrollable(Node& n, Node& c, float aw, float ah) {
    LazyListState scratch;
    // Without lists or an id the state is a local one, so the offset and the measured heights last
    // for this call only.
    LazyListState& st = lists_ != nullptr && !n.id.empty() ? (*lists_)[n.id] : scratch;
    const LazyRows& rows = *c.lazy;
    const Padding& p = c.padding;
    const std::size_t count = rows.count;
    st.keep_row = rows.keep_row;
    st.keys.resize(count);
    // Default ids start at 1 because id 0 marks a row whose height is not remembered.
    for (std::size_t i = 0; i < count; ++i) st.keys[i] = rows.key ? rows.key(i) : RowKey{i + 1, true};
    const float full_w = std::isfinite(aw) ? aw : kInfinite;
    std::vector<float> h(count);
    std::vector<float>& tops = st.tops;
    float total = 0;
    // Must follow any change to h. Top padding 4, heights 20 and 30 and spacing 10 give tops 4 and
    // 34, and the extra last entry, 64, is the end of the last row.
    auto restack = [&] {
      tops.resize(count + 1);
      float y = p.top;
      for (std::size_t i = 0; i < count; ++i) {
        tops[i] = y;
        y += h[i] + (i + 1 < count ? c.spacing : 0);
      }
      tops[count] = y;
      total = y + p.bottom;
    };
    // Remembered heights hold for one row width, since text wraps differently at another, so a new
    // width drops them all. Rows not yet measured count with the estimate.
    auto load_heights = [&](float row_w) {
      if (st.measured_width != row_w) {
        st.heights.clear();
        st.measured_width = row_w;
      }
      for (std::size_t i = 0; i < count; ++i) {
        auto it = st.heights.find(st.keys[i].id);
        h[i] = it != st.heights.end() ? it->second : rows.estimate;
      }
      restack();
    };
    auto index_of = [&](std::uint64_t key) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < count; ++i) {
        if (st.keys[i].id == key) return i;
      }
      return std::nullopt;
    };
    float vh = 0;
    // Row mode measures from the top of the following entry, so the view holds its place when the
    // anchored row or those above it change height. Centre mode puts a row at 500 of height 40 in
    // a view of 300 at offset 370; a row taller than the view starts at its top. If the row is
    // gone, the stored offset is used.
    auto place = [&] {
      const float max = std::max(total - vh, 0.0f);
      float off = st.offset;
      if (st.mode == LazyListState::Mode::End) {
        off = max;
      } else if (st.mode == LazyListState::Mode::Row || st.mode == LazyListState::Mode::Centre) {
        if (const auto i = index_of(st.row)) {
          off = st.mode == LazyListState::Mode::Row ? tops[*i + 1] + st.row_dy
                                                    : tops[*i] - std::max(vh - h[*i], 0.0f) / 2;
        }
      }
      return std::clamp(off, 0.0f, max);
    };
    std::unordered_map<std::size_t, Node> built;
    float row_w = 0;
    float off = 0;
    // Start from the width measured last, so a list with a scrollbar keeps its heights.
    bool bar = std::isfinite(full_w) && st.measured_width >= 0 &&
               st.measured_width < full_w - p.horizontal() - kScrollbarWidth * 0.5f;
    // The scrollbar narrows the rows, and their heights decide whether it is needed. A wrong first
    // guess costs a second attempt with everything rebuilt; the limit of two prevents endless
    // toggling.
    for (int attempt = 0; attempt < 2; ++attempt) {
      row_w = std::isfinite(full_w) ? std::max(full_w - (bar ? kScrollbarWidth : 0) - p.horizontal(), 0.0f)
                                    : kInfinite;
      built.clear();
      load_heights(row_w);
      // A measured height that differs from the assumed one shifts the rows below and perhaps the
      // view, which can bring further rows into range. Rounds repeat until no height changes, at
      // most 8 times, and a row already built in this attempt is not built again.
      for (int round = 0; round < 8; ++round) {
        vh = viewport_height(n, ah, total);
        off = place();
        const float margin = lazy_margin(vh);
        const float top = off - margin;
        const float bottom = off + vh + margin;
        bool changed = false;
        for (std::size_t i = 0; i < count; ++i) {
          if (tops[i] + h[i] < top || tops[i] > bottom || built.contains(i)) continue;
          Node row = rows.build(i);
          const Size s = run(row, row_w, kInfinite);
          built.emplace(i, std::move(row));
          if (st.keys[i].id != 0) st.heights[st.keys[i].id] = s.height;
          if (s.height != h[i]) {
            h[i] = s.height;
            changed = true;
          }
        }
        if (!changed) break;
        restack();
      }
      const bool needs_bar = std::isfinite(full_w) && total > vh + 0.5f;
      if (needs_bar == bar) break;
      bar = needs_bar;
    }
    // Heights of rows gone from the list (another dialog, deleted messages) are not kept for ever.
    if (st.heights.size() > 2 * count + 512) {
      std::unordered_map<std::uint64_t, float> kept;
      for (const RowKey& k : st.keys) {
        if (auto it = st.heights.find(k.id); it != st.heights.end()) kept.emplace(k.id, it->second);
      }
      st.heights = std::move(kept);
    }
    // If the rounds ended at their limit, the last restack came after the view was placed, so both
    // values are taken again.
    vh = viewport_height(n, ah, total);
    off = place();
    const float margin = lazy_margin(vh);
    // Storing the clamped result gives the next layout a valid start, also for a row that has
    // vanished by then.
    st.offset = off;
    if (st.mode == LazyListState::Mode::Offset && st.keep_row) lazy_user_scrolled(st, off);
    st.placed = true;
    st.viewport = vh;
    st.content = total;
    st.band_top = off - margin;
    st.band_bottom = off + vh + margin;
    // The column's children: the rows built that overlap the band, in order.
    c.children.clear();
    c.row_keys.clear();
    // With an unbounded width, 0 makes the free room negative, which aligned treats as none, so
    // the rows sit at the left padding.
    const float inner = std::isfinite(row_w) ? row_w : 0;
    float widest = 0;
    for (std::size_t i = 0; i < count; ++i) {
      auto it = built.find(i);
      // Rows built in an early round may have been pushed out of the band since, and are dropped
      // here. Keys and children are appended together, so equal indexes belong together.
      if (it == built.end() || tops[i] + h[i] < st.band_top || tops[i] > st.band_bottom) continue;
      Node& row = it->second;
      row.bounds.y = tops[i];
      row.bounds.x = p.left + aligned(c.align_x, inner - row.bounds.width);
      widest = std::max(widest, row.bounds.width);
      c.row_keys.push_back(st.keys[i].id);
      c.children.push_back(std::move(row));
    }
    c.bounds.x = 0;
    c.bounds.y = 0;
    c.bounds.width = std::isfinite(row_w) ? row_w + p.horizontal() : widest + p.horizontal();
    // The column keeps the height of the whole list, though only the rows near the view are its
    // children.
    c.bounds.height = total;
    n.scrollbar = bar;
    n.content_height = total;
    const float w = resolve(n.width, false, aw, c.bounds.width + (bar ? kScrollbarWidth : 0));
    return {w, vh};
  }

  const TextMetrics& m_;
  float default_size_;
  LazyLists* lists_;
};

// A node must be shifted before its children, which take its absolute corner as their origin. The
// shift is added in place, so it may run only once after positions are set.
void absolutize(Node& n, float ox, float oy) {
  n.bounds.x += ox;
  n.bounds.y += oy;
  for (Node& c : n.children) absolutize(c, n.bounds.x, n.bounds.y);
}

}  // namespace

void layout(Node& root, Size viewport, const TextMetrics& metrics, float default_text_size,
            LazyLists* lists) {
  // Cleared before the run, so a flag set while laying out would remain for the caller.
  if (lists != nullptr) {
    for (auto& [id, st] : *lists) st.relayout = false;
  }
  Layouter l(metrics, default_text_size, lists);
  l.run(root, viewport.width, viewport.height);
  // The root has no parent to place it, so it is put at the origin.
  root.bounds.x = 0;
  root.bounds.y = 0;
  for (Node& c : root.children) absolutize(c, 0, 0);
}

}  // namespace qov::ui
