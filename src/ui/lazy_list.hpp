#pragma once
// Long lists that build and lay out only the rows near the visible part. A lazy column (`LazyRows` on a
// column node) inside a scrollable with an id keeps, per id, the heights of the rows it has measured and
// where the view stands: at an offset, at the end, on a row (the distance from that row's bottom to the
// top of the view, so rows added, removed or re-measured above it do not move what the user looks at), or
// centred on a row until the user scrolls.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/node.hpp"

namespace qov::ui {

struct LazyListState {
  enum class Mode { Offset, End, Row, Centre };
  Mode mode = Mode::Offset;
  float offset = 0;       // Offset: the wanted offset; after a layout, the offset placed
  std::uint64_t row = 0;  // Row, Centre: the row's key
  float row_dy = 0;       // Row: the view's top minus the row's bottom

  float measured_width = -1;  // the heights were measured at this row width
  std::unordered_map<std::uint64_t, float> heights;

  // Written by layout for the painter.
  bool placed = false;    // a layout placed the view since the last frame
  bool relayout = false;  // the view moved out of the rows laid out, or a scroll task moved it
  bool keep_row = true;
  float viewport = 0;
  float band_top = 0;
  float band_bottom = 0;
  float content = 0;
  std::vector<float> tops;  // per row, in content coordinates
  std::vector<RowKey> keys;
};

using LazyLists = std::unordered_map<std::string, LazyListState>;

// The rows built beyond the visible part on each side.
inline float lazy_margin(float viewport) {
  return std::max(viewport * 0.5f, 200.0f);
}

// Where the view stands once the user has scrolled it to `offset`.
void lazy_user_scrolled(LazyListState& s, float offset);

// Builds every row of a lazy column, for reading trees without a window; kept with the rows.
const std::vector<Node>& lazy_all_rows(const Node& column);

}  // namespace qov::ui
