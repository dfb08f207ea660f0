/*
 * Finds the closing tags of a text in one scan and answers lookups from position lists, one per
 * name. The scan waits for the first find(), so a text that needs no lookup is not scanned. Each
 * list has its own cursor, so find() changes state, and queries with rising positions are the
 * cheap ones.
 */
#include "bbcode/closing_tag_index.hpp"

#include <algorithm>

#include "bbcode/ascii_text.hpp"

namespace qov::bbcode_detail {

std::string_view closer_name_text(CloserName name) {
  switch (name) {
    case CloserName::B:
      return "B";
    case CloserName::I:
      return "I";
    case CloserName::S:
      return "S";
    case CloserName::U:
      return "U";
    case CloserName::Url:
      return "URL";
    case CloserName::User:
      return "USER";
    case CloserName::Code:
      return "CODE";
    case CloserName::Icode:
      return "ICODE";
    case CloserName::Img:
      return "IMG";
    case CloserName::Color:
      return "COLOR";
    case CloserName::Count:
      break;
  }
  return {};
}

void ClosingTagIndex::build() {
  // Set even if the scan finds nothing, so a text without closers is not scanned again.
  built_ = true;
  constexpr std::size_t kCount = static_cast<std::size_t>(CloserName::Count);
  std::size_t pos = text_.find("[/");
  while (pos != std::string_view::npos) {
    const std::string_view rest = text_.substr(pos + 2);
    for (std::size_t k = 0; k < kCount; ++k) {
      const std::string_view name = closer_name_text(static_cast<CloserName>(k));
      // The ']' must follow the name directly, which keeps "I" from matching "[/ICODE]" or
      // "[/IMG]".
      if (rest.size() > name.size() && rest[name.size()] == ']' && ascii_istarts_with(rest, name)) {
        // `pos` only grows, so each list is ascending, as the binary search in find() requires.
        positions_[k].starts.push_back(pos);
        break;  // a closer has exactly one name
      }
    }
    pos = text_.find("[/", pos + 1);
  }
}

std::optional<std::pair<std::size_t, std::size_t>> ClosingTagIndex::find(CloserName name, std::size_t from) {
  if (!built_) build();
  Positions& p = positions_[static_cast<std::size_t>(name)];
  if (from < p.last_from) {
    // Out-of-order query: start again from a binary search.
    p.cursor =
        static_cast<std::size_t>(std::lower_bound(p.starts.begin(), p.starts.end(), from) - p.starts.begin());
  } else {
    // The reader asks in text order, so the cursor only moves forward: linear in total.
    while (p.cursor < p.starts.size() && p.starts[p.cursor] < from) ++p.cursor;
  }
  p.last_from = from;
  // The cursor stays on the closer it returns, so several openers may get the same one.
  if (p.cursor == p.starts.size()) return std::nullopt;
  const std::size_t start = p.starts[p.cursor];
  // The 3 covers '[', '/' and ']': "[/URL]" at 4 gives (4, 10).
  return std::pair{start, start + 3 + closer_name_text(name).size()};
}

}  // namespace qov::bbcode_detail
