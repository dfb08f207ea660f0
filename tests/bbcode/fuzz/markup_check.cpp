/*
 * Runs the markup reader on one input and returns the first broken promise as text, or an empty
 * string when all hold. The rules for single spans come first, then the joined text against the
 * plain-text function, and last the comparison with the reference reader, so a specific message
 * wins over the general one.
 */
#include "bbcode/fuzz/markup_check.hpp"

#include "bbcode/bbcode.hpp"
#include "bbcode/reference_markup.hpp"
#include "util/utf8.hpp"

namespace qov::testing {
namespace {

// The reference is quadratic; beyond this size only the invariants are checked.
constexpr std::size_t kReferenceLimit = 64 * 1024;

bool is_hex_colour(const std::string& c) {
  if (c.size() != 7 || c[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i) {
    const char ch = c[i];
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) return false;
  }
  return true;
}

}  // namespace

std::string check_markup_reader(std::string_view input) {
  const std::vector<MarkupSpan> spans = parse_markup_spans(input);
  std::string joined;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const MarkupSpan& s = spans[i];
    if (s.text.empty()) return "empty span";
    if (!utf8_valid(s.text)) return "span text is not well-formed UTF-8";
    if (i > 0 && spans[i - 1].style == s.style) return "neighbouring spans with equal styles were not merged";
    // Normalizing an accepted link again must give the same text back.
    if (s.style.link && normalize_link_url(*s.style.link) != s.style.link)
      return "link is not an accepted address";
    if (s.style.color && !is_hex_colour(*s.style.color)) return "colour is not '#' and six hex digits";
    joined += s.text;
  }
  if (bbcode_to_plain_text(input) != joined) return "plain text differs from the joined spans";
  // The size test stands first, so short-circuiting keeps the quadratic reader away from larger
  // inputs.
  if (input.size() <= kReferenceLimit && reference_parse_markup_spans(input) != spans) {
    return "spans differ from the reference reader";
  }
  return {};
}

}  // namespace qov::testing
