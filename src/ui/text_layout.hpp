#pragma once
// Breaking a text into lines for the width it gets.

#include <string_view>
#include <vector>

#include "ui/node.hpp"
#include "ui/text_metrics.hpp"

namespace qov::ui {

// Hard breaks at '\n'; with Wrap::Word also at spaces, and inside a word longer than the width. With
// Wrap::Ellipsis the text is one line, cut with "…" to the width.
// Spaces where a line breaks are not counted in the line's width.
std::vector<TextLine> break_lines(std::string_view text, float size, bool bold, Wrap wrap, float max_width,
                                  const TextMetrics& metrics);

// The same, kept for texts of at least `kCachedTextBytes` per metrics, size, wrap, width and content: a
// long message is broken once, not on every layout.
inline constexpr std::size_t kCachedTextBytes = 4096;
inline constexpr std::size_t kCachedTexts = 8;
std::vector<TextLine> break_lines_cached(std::string_view text, float size, bool bold, Wrap wrap,
                                         float max_width, const TextMetrics& metrics);

}  // namespace qov::ui
