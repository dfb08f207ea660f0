#pragma once
// Text comparisons of the member and description rules: only A-Z fold, "trimmed" strips Unicode
// white space at both ends.
#include <string_view>

namespace qov::rule_text {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool trimmed_iequals(std::string_view text, std::string_view lower_word);

}  // namespace qov::rule_text
