/*
 * Shortens and escapes text for notifications. Cutting works on decoded code points and writes
 * UTF-8 again, so the limit is counted in UTF-16 units while the result stays well-formed.
 */
#include "notify/balloon_text.hpp"

#include "util/utf8.hpp"

namespace qov {

namespace {

std::size_t utf16_units(char32_t cp) {
  return cp >= 0x10000 ? 2 : 1;
}

}  // namespace

std::string cut_utf16_units(std::string_view text, std::size_t max_units) {
  std::string out;
  std::size_t units = 0;
  utf8_for_each(text, [&](char32_t cp, std::size_t, std::size_t) {
    if (units == max_units) return;
    // A pair that does not fit whole is left out, so no lone surrogate is ever sent.
    if (units + utf16_units(cp) > max_units) {
      // Marks the budget as spent, so a later, shorter character cannot slip in after the gap:
      // with a limit of 3, "ab😀c" gives "ab", not "abc".
      units = max_units;
      return;
    }
    units += utf16_units(cp);
    utf8_append(out, cp);
  });
  return out;
}

std::u16string to_utf16_cut(std::string_view text, std::size_t max_units) {
  return utf8_to_u16(cut_utf16_units(text, max_units));
}

std::string escape_body_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace qov
