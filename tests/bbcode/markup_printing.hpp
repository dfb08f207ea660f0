// Readable gtest output for spans and texts with control or non-ASCII bytes.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "bbcode/bbcode.hpp"

namespace qov {

// Bytes outside printable ASCII become \xNN, so the two UTF-8 bytes of é print as \xC3\xA9. The
// backslash is escaped as well, as \x5C, which keeps a real one apart from an escape.
inline std::string escape_for_test_output(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : s) {
    // A plain char may be signed; bytes from 0x80 up would then index kHex with a negative number.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F || c == '\\') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of its argument
// type.
inline void PrintTo(const MarkupStyle& s, std::ostream* os) {
  *os << "{";
  if (s.bold) *os << " bold";
  if (s.italic) *os << " italic";
  if (s.underline) *os << " underline";
  if (s.strike) *os << " strike";
  if (s.is_code) *os << " code";
  if (s.color) *os << " color=" << escape_for_test_output(*s.color);
  if (s.link) *os << " link=" << escape_for_test_output(*s.link);
  if (s.mention_id) *os << " mention=" << *s.mention_id;
  *os << " }";
}

inline void PrintTo(const MarkupSpan& span, std::ostream* os) {
  *os << "\"" << escape_for_test_output(span.text) << "\" ";
  PrintTo(span.style, os);
}

}  // namespace qov
