/*
 * Reads loosely typed portal replies into plain values, turning anything unusable into none,
 * false, 0 or a skipped element. The key-list reads look up their keys in order and judge each
 * member by its JSON type, sharing one integer check and one text-to-integer parse so that they
 * agree on what a number is. Dates take a separate path: a small cursor walks the text, the fields
 * are range-checked, and only then is the time computed.
 */
#include "api/reply_reads.hpp"

#include <limits>

#include "util/civil_date.hpp"
#include "util/parse_int.hpp"
#include "util/unicode.hpp"

namespace qov {

// The pointer leads into `value` and is good only while that lives unchanged. A member that is
// null still gives a non-null pointer, so callers test its type.
const Json* json_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const Json* json_object_member(const Json& value, std::string_view key) {
  const Json* m = json_member(value, key);
  return m && m->is_object() ? m : nullptr;
}

std::optional<std::int64_t> json_integer_number(const Json& value) {
  // Must come before the signed test, which is also true for unsigned numbers. 9223372036854775807
  // passes, while 9223372036854775808 gives none where a plain cast would wrap to a negative.
  // Floating-point numbers such as 5.0 match neither test.
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> decimal_integer_text(std::string_view text) {
  return parse_i64(trim_white_space(text));
}

namespace {

// Folds only A to Z, independent of locale; other bytes must match exactly. The size test also
// keeps b[i] in range.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<std::int64_t> json_i64(const Json& value, KeyList keys) {
  if (!value.is_object()) return std::nullopt;
  for (std::string_view key : keys) {
    auto it = value.find(key);
    if (it == value.end()) continue;
    const Json& m = *it;
    // false yields 0 and ends the walk, as a numeric 0 does; later keys are tried only when this
    // member gives no number at all.
    if (m.is_boolean()) return m.get<bool>() ? 1 : 0;
    if (auto n = json_integer_number(m)) return n;
    if (m.is_string()) {
      if (auto n = decimal_integer_text(m.get_ref<const std::string&>())) return n;
    }
  }
  return std::nullopt;
}

std::optional<std::string> json_str(const Json& value, KeyList keys) {
  if (!value.is_object()) return std::nullopt;
  for (std::string_view key : keys) {
    auto it = value.find(key);
    if (it == value.end()) continue;
    const Json& m = *it;
    if (m.is_string()) {
      const auto& s = m.get_ref<const std::string&>();
      // A string of blanks is not empty and is returned untrimmed.
      if (!s.empty()) return s;
      continue;
    }
    // Booleans fail this check and pass to the next key, whereas json_i64 takes them as 0 or 1.
    if (auto n = json_integer_number(m)) return std::to_string(*n);
  }
  return std::nullopt;
}

bool json_bool(const Json& value, KeyList keys) {
  if (!value.is_object()) return false;
  for (std::string_view key : keys) {
    auto it = value.find(key);
    if (it == value.end()) continue;
    const Json& m = *it;
    if (m.is_boolean()) return m.get<bool>();
    if (auto n = json_integer_number(m)) return *n != 0;
    if (m.is_string()) {
      std::string_view t = trim_white_space(m.get_ref<const std::string&>());
      // An unrecognised string such as "no" answers false even if a later key holds true.
      return ascii_iequals(t, "true") || t == "1" || t == "y" || t == "Y";
    }
  }
  return false;
}

bool message_param_flag(const Json& message, std::string_view name) {
  const Json* params = json_object_member(message, "params");
  if (!params) return false;
  const Json* p = json_member(*params, name);
  if (!p) return false;
  if (p->is_boolean()) return p->get<bool>();
  if (p->is_string()) {
    const auto& s = p->get_ref<const std::string&>();
    // Narrower than json_bool: the strings "1", "y" and " Y " are all false here.
    return s == "Y" || ascii_iequals(s, "true");
  }
  if (auto n = json_integer_number(*p)) return *n != 0;
  return false;
}

// Duplicates stay and skipped elements leave no gap, so positions need not match the input: [5,
// true, "7", 5] gives 5, 7, 5.
std::vector<std::int64_t> json_id_list(const Json& array) {
  std::vector<std::int64_t> ids;
  if (!array.is_array()) return ids;
  ids.reserve(array.size());
  for (const Json& e : array) {
    if (auto n = json_integer_number(e)) {
      ids.push_back(*n);
    } else if (e.is_string()) {
      if (auto t = decimal_integer_text(e.get_ref<const std::string&>())) ids.push_back(*t);
    }
  }
  return ids;
}

namespace {

bool is_leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12, as it indexes the table; the caller checks that first.
int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads forward over text it does not own. pos_ stays at or below the size, and a failed digits()
// or take() leaves it where it was.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  // Exactly `n` ASCII digits.
  std::optional<int> digits(std::size_t n) {
    // Cannot wrap, because pos_ never exceeds the size.
    if (s_.size() - pos_ < n) return std::nullopt;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      char c = s_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    pos_ += n;
    return v;
  }
  bool take(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  std::optional<char> peek() const {
    if (pos_ < s_.size()) return s_[pos_];
    return std::nullopt;
  }
  // Has no bounds check, so call it only after peek() has returned a character.
  void skip() { ++pos_; }
  bool at_end() const { return pos_ == s_.size(); }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

// Nothing is trimmed and seconds are required. For "2024-03-01T02:30:00.5+03:00" the day number is
// 19783, the local time adds 9000 seconds and the offset takes away 10800, giving 1709249400500.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text) {
  Cursor c(text);
  auto year = c.digits(4);
  if (!year || !c.take('-')) return std::nullopt;
  auto month = c.digits(2);
  if (!month || !c.take('-')) return std::nullopt;
  auto day = c.digits(2);
  if (!day) return std::nullopt;
  if (!(c.take('T') || c.take('t') || c.take(' '))) return std::nullopt;
  auto hour = c.digits(2);
  if (!hour || !c.take(':')) return std::nullopt;
  auto minute = c.digits(2);
  if (!minute || !c.take(':')) return std::nullopt;
  auto second = c.digits(2);
  if (!second) return std::nullopt;
  int millis = 0;
  if (c.take('.')) {
    int n = 0;
    while (auto ch = c.peek()) {
      if (*ch < '0' || *ch > '9') break;
      // Digits after the third are counted but dropped, so ".1239" gives 123.
      if (n < 3) millis = millis * 10 + (*ch - '0');
      ++n;
      c.skip();
    }
    if (n == 0) return std::nullopt;
    // Scales short fractions up to milliseconds: ".5" leaves 5 with n = 1 and becomes 500.
    for (int i = n; i < 3; ++i) millis *= 10;
  }
  int offset_minutes = 0;
  // Z means offset 0, already set, so the branch has nothing to do.
  if (c.take('Z') || c.take('z')) {
  } else if (auto sign = c.peek(); sign && (*sign == '+' || *sign == '-')) {
    c.skip();
    auto oh = c.digits(2);
    if (!oh || !c.take(':')) return std::nullopt;
    auto om = c.digits(2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    offset_minutes = (*oh * 60 + *om) * (*sign == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  if (!c.at_end()) return std::nullopt;
  // The month test must precede days_in_month, which would otherwise index outside its table.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  // 60 is a leap second; it counts as the first second of the next minute.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::int64_t days = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  // A positive offset is ahead of UTC and is therefore subtracted; working in total seconds lets
  // the result cross a day or year boundary.
  std::int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - offset_minutes * 60;
  return seconds * 1000 + millis;
}

std::int64_t date_text_ms(std::optional<std::string_view> text) {
  // The epoch itself also gives 0, so callers cannot tell it from an unknown date.
  return text ? parse_rfc3339_ms(*text).value_or(0) : 0;
}

}  // namespace qov
