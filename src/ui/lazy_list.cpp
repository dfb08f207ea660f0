#include "ui/lazy_list.hpp"

#include <algorithm>

namespace qov::ui {

void lazy_user_scrolled(LazyListState& s, float offset) {
  s.offset = offset;
  const float max = std::max(s.content - s.viewport, 0.0f);
  if (s.mode == LazyListState::Mode::End && offset >= max - 0.5f) return;
  if (!s.keep_row || s.keys.empty() || s.tops.size() < s.keys.size() + 1) {
    s.mode = LazyListState::Mode::Offset;
    return;
  }
  // The first row the user can read that is still at least partly in view.
  const std::size_t count = s.keys.size();
  std::size_t i = static_cast<std::size_t>(std::upper_bound(s.tops.begin(), s.tops.begin() + count, offset) -
                                           s.tops.begin());
  i = i > 0 ? i - 1 : 0;
  for (; i < count; ++i) {
    const float bottom = s.tops[i + 1];
    if (s.keys[i].anchor && s.keys[i].id != 0 && bottom > offset) break;
  }
  if (i == count) {
    s.mode = LazyListState::Mode::Offset;
    return;
  }
  // Measured from the row's bottom: what a row adds at its top (a date line before the first message of
  // a day, which goes when older messages of that day arrive) does not move its message.
  s.mode = LazyListState::Mode::Row;
  s.row = s.keys[i].id;
  s.row_dy = offset - s.tops[i + 1];
}

const std::vector<Node>& lazy_all_rows(const Node& column) {
  static const std::vector<Node> none;
  if (!column.lazy) return none;
  const LazyRows& rows = *column.lazy;
  if (!rows.all) {
    auto all = std::make_shared<std::vector<Node>>();
    all->reserve(rows.count);
    for (std::size_t i = 0; i < rows.count; ++i) all->push_back(rows.build(i));
    rows.all = std::move(all);
  }
  return *rows.all;
}

}  // namespace qov::ui
