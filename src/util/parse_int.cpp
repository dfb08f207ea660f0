/*
 * Reads the sign and digits into an unsigned 64-bit magnitude, which the public functions share
 * through parse_magnitude. Each caller supplies the largest magnitude allowed on either side of
 * zero and then turns the result into its own type.
 */
#include "util/parse_int.hpp"

#include <limits>

namespace qov {

namespace {

// Magnitude of a signed decimal text, with its sign; nullopt on syntax error or when it exceeds `max_mag`.
std::optional<std::pair<bool, std::uint64_t>> parse_magnitude(std::string_view text, bool allow_minus,
                                                              std::uint64_t max_mag_pos,
                                                              std::uint64_t max_mag_neg) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    if (text[0] == '-') {
      if (!allow_minus) return std::nullopt;
      negative = true;
    }
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t limit = negative ? max_mag_neg : max_mag_pos;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests value * 10 + d against the limit without computing it, since that could wrap. For
    // 2147483647 and a value of 214748364, the digit 7 passes (2147483640 / 10 = 214748364) and 8
    // is refused (2147483639 / 10 = 214748363).
    if (value > (limit - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return std::pair{negative, value};
}

template <typename T>
std::optional<T> parse_signed(std::string_view text) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  // The negative side reaches one further, as in -2147483648.
  auto r = parse_magnitude(text, true, max, max + 1);
  if (!r) return std::nullopt;
  if (r->first) {
    // This magnitude does not fit in T, so it cannot be converted and negated like the others.
    if (r->second == max + 1) return std::numeric_limits<T>::min();
    return static_cast<T>(-static_cast<T>(r->second));
  }
  return static_cast<T>(r->second);
}

}  // namespace

std::optional<std::int32_t> parse_i32(std::string_view text) {
  return parse_signed<std::int32_t>(text);
}
std::optional<std::int64_t> parse_i64(std::string_view text) {
  return parse_signed<std::int64_t>(text);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // The 0 is never used: a minus is refused before a limit is chosen.
  auto r = parse_magnitude(text, false, max, 0);
  if (!r) return std::nullopt;
  return r->second;
}

}  // namespace qov
