#pragma once
// Compact JSON writer for the client's stored forms: no whitespace, members in call order.
// Writing never fails: invalid UTF-8 in a text is written as U+FFFD (so the output always reads
// back), a non-finite number as null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qov {

// Appends `text` as a JSON string: '"' and '\\' escaped, \b \t \n \f \r, other control characters
// as \u00xx (lower-case hex); everything else, '/', DEL and non-ASCII included, as its own bytes.
void append_json_string(std::string& out, std::string_view text);

// Shortest decimal form that reads back to the same double; a whole number keeps ".0" (12.0).
// Non-finite values give "null".
void append_json_double(std::string& out, double value);

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& null();
  JsonWriter& boolean(bool b);
  JsonWriter& i64(std::int64_t v);
  JsonWriter& u64(std::uint64_t v);
  JsonWriter& f64(double v);
  JsonWriter& string(std::string_view s);
  // null when none.
  JsonWriter& opt_i64(const std::optional<std::int64_t>& v);
  JsonWriter& opt_f64(const std::optional<double>& v);
  JsonWriter& opt_string(const std::optional<std::string>& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();

  std::string out_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool after_key_ = false;
};

}  // namespace qov
