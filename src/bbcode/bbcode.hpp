// Reader of the portal's square-bracket message markup («[B]…[/B]», «[URL=…]…[/URL]», «[USER=42]…[/USER]»)
// and its plain-text form, which every screen and notification shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qov {

struct MarkupStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool is_code = false;
  std::optional<std::string> color;  // '#' and six hex digits, letter case kept
  std::optional<std::string> link;   // an http or https address
  std::optional<std::int64_t> mention_id;

  friend bool operator==(const MarkupStyle&, const MarkupStyle&) = default;
};

struct MarkupSpan {
  MarkupStyle style;
  std::string text;  // UTF-8, never empty

  friend bool operator==(const MarkupSpan&, const MarkupSpan&) = default;
};

// Never fails. Ill-formed UTF-8 in `text` reaches the spans as U+FFFD.
std::vector<MarkupSpan> parse_markup_spans(std::string_view text);

// The texts of `parse_markup_spans` joined: tags removed, unknown or unclosed tags kept as written.
std::string bbcode_to_plain_text(std::string_view text);

// Byte range [start, end) of the first "[/NAME]" at or after `start`, NAME compared ASCII
// case-insensitively, no nesting counted.
std::optional<std::pair<std::size_t, std::size_t>> find_closing_tag(std::string_view text, std::size_t start,
                                                                    std::string_view name);

// The trimmed address when it begins with "http://" or "https://" (any letter case); else nullopt.
std::optional<std::string> normalize_link_url(std::string_view text);

// Appends `text` in `style`, merging it into the last span when that span has the same style.
void push_span(std::vector<MarkupSpan>& spans, std::string_view text, const MarkupStyle& style);

}  // namespace qov
