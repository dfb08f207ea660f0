/*
 * Shortens text, reads colours, picks initials and turns epoch milliseconds into display text. The
 * time functions share one path: to_tm floors to seconds and breaks them down into local or UTC
 * fields, then fmt_tm and year_text write them out. A time that cannot be converted gives an empty
 * string. "Today" and "yesterday" are decided by comparing local calendar days, not elapsed hours.
 */
#include "util/text_time.hpp"
#include "util/civil_date.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace qov {

std::string truncate_with_ellipsis(std::string_view text, std::size_t limit) {
  // Keeps limit - 1 below from wrapping round. The ellipsis counts towards the limit: "abcdef"
  // with 5 becomes "abcd…".
  if (limit == 0) limit = 1;
  if (utf8_count(text) <= limit) return std::string(text);
  std::string out(text.substr(0, utf8_prefix_bytes(text, limit - 1)));
  out += "…";
  return out;
}

// Takes exactly six digits in either case after any number of '#': "#1a2B3c" gives 26, 43, 60.
// Three-digit short forms are refused.
std::optional<Rgb> parse_hex_color(std::string_view text) {
  text = trim_white_space(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = hex(text[static_cast<std::size_t>(i)]);
    if (v[i] < 0) return std::nullopt;
  }
  return Rgb{static_cast<std::uint8_t>(v[0] * 16 + v[1]), static_cast<std::uint8_t>(v[2] * 16 + v[3]),
             static_cast<std::uint8_t>(v[4] * 16 + v[5])};
}

// Takes the first alphanumeric character of each word until two characters are gathered, skipping
// punctuation before it: "(anna) lee" gives "AL". A name without any gives "?".
std::string name_initials(std::string_view name) {
  std::string out;
  std::size_t chars = 0;
  bool in_word = false, word_done = false;
  std::size_t pos = 0;
  while (pos < name.size() && chars < 2) {
    char32_t cp = utf8_decode_next(name, pos).value_or(kReplacementChar);
    if (is_white_space(cp)) {
      in_word = false;
      continue;
    }
    if (!in_word) {
      in_word = true;
      // Set once this word has given its initial; the rest of the word is then skipped.
      word_done = false;
    }
    if (word_done || !is_alphanumeric(cp)) continue;
    word_done = true;
    std::string upper = to_upper_full(cp);
    out += upper;
    // A mapping can yield several characters ('ß' gives "SS"); two or more ends it.
    chars += utf8_count(upper);
  }
  return out.empty() ? "?" : out;
}

std::int64_t now_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

// Division in C++ rounds towards zero, which would put -1 ms into second 0; here it gives -1, the
// last second before the epoch.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Several hundred thousand years either side of the epoch.
constexpr std::int64_t kMaxAbsSecs = 200'000LL * 366 * 86'400;

std::optional<std::tm> to_tm(std::int64_t t_ms, bool local) {
  std::int64_t secs = floor_div(t_ms, 1000);
  // Keeps the year far inside the range of tm_year, an int.
  if (secs > kMaxAbsSecs || secs < -kMaxAbsSecs) return std::nullopt;
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
#ifdef _WIN32
  // The Windows functions take the arguments in the opposite order and return an error number
  // instead of a pointer.
  if ((local ? localtime_s(&tm, &tt) : gmtime_s(&tm, &tt)) != 0) return std::nullopt;
#else
  if (local ? localtime_r(&tt, &tm) == nullptr : gmtime_r(&tt, &tm) == nullptr) return std::nullopt;
#endif
  return tm;
}

// At least four digits, zero-padded, with a "-" before years before year 0 (strftime's "%Y" does not pad).
std::string year_text(const std::tm& tm) {
  std::int64_t year = static_cast<std::int64_t>(tm.tm_year) + 1900;
  return year < 0 ? fmt::format("-{:04}", -year) : fmt::format("{:04}", year);
}

// strftime returns 0 when the text does not fit the buffer, which gives an empty string, so
// patterns must stay short.
std::string fmt_tm(const std::tm& tm, const char* pattern) {
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

// Numbers the calendar day, so that yesterday is one less even across a month or year end. tm_year
// counts from 1900 and tm_mon from 0.
std::int64_t local_day(const std::tm& tm) {
  return days_from_civil(static_cast<std::int64_t>(tm.tm_year) + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                         static_cast<unsigned>(tm.tm_mday));
}

}  // namespace

std::string format_chat_time_label(std::int64_t t_ms, std::int64_t now_ms) {
  if (t_ms <= 0) return "";
  auto t = to_tm(t_ms, true);
  auto now = to_tm(now_ms, true);
  if (!t || !now) return "";
  std::int64_t dt = local_day(*t), dn = local_day(*now);
  if (dt == dn) return fmt_tm(*t, "%H:%M");
  // Tested before the year, so 31 December seen on 1 January is still "yesterday"; 23:59 seen at
  // 00:01 is too.
  if (dn == dt + 1) return "вчера";
  if (year_text(*t) == year_text(*now)) return fmt_tm(*t, "%d.%m");
  return fmt_tm(*t, "%d.%m.%y");
}

std::string format_message_time(std::int64_t t_ms) {
  if (t_ms <= 0) return "";
  auto t = to_tm(t_ms, true);
  if (!t) return "";
  return fmt_tm(*t, "%H:%M");
}

// Unlike the two functions above, zero and negative times are formatted as dates.
std::string format_date(std::int64_t t_ms, std::int64_t now_ms) {
  auto t = to_tm(t_ms, true);
  auto now = to_tm(now_ms, true);
  if (!t || !now) return "";
  std::int64_t dt = local_day(*t), dn = local_day(*now);
  if (dt == dn) return "Сегодня";
  if (dn == dt + 1) return "Вчера";
  return fmt_tm(*t, "%d.%m.") + year_text(*t);
}

std::string format_utc_timestamp(std::int64_t t_ms) {
  auto t = to_tm(t_ms, false);
  if (!t) return "";
  // Milliseconds are dropped: 0 and 999 both give "1970-01-01T00:00:00Z".
  return year_text(*t) + fmt_tm(*t, "-%m-%dT%H:%M:%SZ");
}

}  // namespace qov
