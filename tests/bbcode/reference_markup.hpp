// A deliberately plain reading of the markup rules: character by character, a full style stack, and
// a fresh closer search to the end of the text for every opening tag (quadratic). The fast reader
// must give exactly the same spans.
#pragma once

#include <string_view>
#include <vector>

#include "bbcode/bbcode.hpp"

namespace qov::testing {

std::vector<MarkupSpan> reference_parse_markup_spans(std::string_view text);

}  // namespace qov::testing
