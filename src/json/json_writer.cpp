/*
 * Builds JSON text by appending to one string, with the commas placed by the writer itself. Each
 * value or key first passes through before_value(), which uses a stack holding one flag per open
 * container and a mark for a key still waiting for its value. Nesting is not checked, so the
 * caller must pair each begin with its matching end and write a key before each value in an
 * object.
 */
#include "json/json_writer.hpp"

#include <charconv>
#include <cmath>

#include "util/utf8.hpp"

namespace qov {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      ++pos;
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      continue;
    }
    // On success pos stands behind the whole sequence, which is copied unchanged. The loop relies
    // on pos moving forward on failure too, or it would not end.
    std::size_t start = pos;
    if (utf8_decode_next(text, pos))
      out.append(text.substr(start, pos - start));
    else
      utf8_append(out, kReplacementChar);
  }
  out.push_back('"');
}

void append_json_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Ample room: the shortest form of a double takes at most 24 characters, as in
  // -2.2250738585072014e-308.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string_view s(buf, ec == std::errc() ? end - buf : 0);
  out.append(s);
  // 12 becomes 12.0, so that it reads back as a floating-point number; 1e+30 already has an
  // exponent and stays as it is.
  if (s.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

// The key has already written any comma, so its value must not write another. For two members, the
// first key clears the flag, its value only clears after_key_, and the second key finds the flag
// cleared and writes the comma: {"a":1,"b":2}.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}
JsonWriter& JsonWriter::end_object() {
  out_.push_back('}');
  // Uncovers the parent's flag, which the matching begin already cleared, so the next sibling gets
  // its comma.
  if (!first_.empty()) first_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}
JsonWriter& JsonWriter::end_array() {
  out_.push_back(']');
  if (!first_.empty()) first_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}
JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}
JsonWriter& JsonWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::i64(std::int64_t v) {
  before_value();
  out_ += std::to_string(v);
  return *this;
}
JsonWriter& JsonWriter::u64(std::uint64_t v) {
  before_value();
  out_ += std::to_string(v);
  return *this;
}
JsonWriter& JsonWriter::f64(double v) {
  before_value();
  append_json_double(out_, v);
  return *this;
}
JsonWriter& JsonWriter::string(std::string_view s) {
  before_value();
  append_json_string(out_, s);
  return *this;
}
JsonWriter& JsonWriter::opt_i64(const std::optional<std::int64_t>& v) {
  return v ? i64(*v) : null();
}
JsonWriter& JsonWriter::opt_f64(const std::optional<double>& v) {
  return v ? f64(*v) : null();
}
JsonWriter& JsonWriter::opt_string(const std::optional<std::string>& v) {
  return v ? string(*v) : null();
}

}  // namespace qov
