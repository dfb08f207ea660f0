/*
 * Turns markup into styled spans in one pass over code points. The input is first made well-formed
 * UTF-8, because the decoding relies on it. Plain text gathers in a buffer, which is flushed with
 * the style on top of the stack before that style changes. B, I, S, U and COLOR push a style and
 * closing tags pop one, while URL, USER, CODE, ICODE and IMG take the text up to their closer as
 * one run that is not read for tags. Whatever is not a known tag stays in the output as text.
 */
#include "reference_markup.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "util/utf8.hpp"

namespace qov::testing {
namespace {

// This is the Unicode White_Space set, so a no-break space (0xA0) counts and a zero-width space
// (0x200B) does not.
bool is_space(char32_t c) {
  static constexpr char32_t kSpaces[] = {
      0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
      0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  return std::find(std::begin(kSpaces), std::end(kSpaces), c) != std::end(kSpaces);
}

// The text as characters: each with its code point and byte range.
struct Char {
  char32_t cp;
  std::size_t begin;
  std::size_t end;
};

// Needs well-formed UTF-8: the lead byte alone decides the length, and the continuation bytes are
// read on the strength of it.
std::vector<Char> split_chars(const std::string& s) {
  std::vector<Char> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // For the bullet E2 80 A2 the lead byte is below 0xF0, so the length is 3; its low four bits
    // give 2, and two shifts by six bits with the rest make 0x2022.
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back({cp, i, i + len});
    i += len;
  }
  return out;
}

std::string trim(const std::string& s) {
  const std::vector<Char> chars = split_chars(s);
  std::size_t first = 0, last = chars.size();
  while (first < last && is_space(chars[first].cp)) ++first;
  while (last > first && is_space(chars[last - 1].cp)) --last;
  if (first == last) return {};
  return s.substr(chars[first].begin, chars[last - 1].end - chars[first].begin);
}

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of longer
// characters stay as they are.
std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

// Takes an optional sign and ASCII digits after trimming: " +42 " gives 42 and "-5" gives -5,
// while "+", "1 2" and a number beyond 64 bits give no value.
std::optional<std::int64_t> mention(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string v = trim(*value);
  std::string digits = v;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits = digits.substr(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars accepts a leading minus but not a plus. v cannot be empty here, since digits was
  // not.
  if (v[0] == '+') v = v.substr(1);
  std::int64_t out = 0;
  const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
  return out;
}

// The case of the digits is kept: " #aAbB09 " gives "#aAbB09". The short form "#fff" is refused by
// its length.
std::optional<std::string> colour(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string v = trim(*value);
  if (v.size() != 7 || v[0] != '#') return std::nullopt;
  for (std::size_t i = 1; i < 7; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(v[i]))) return std::nullopt;
  }
  return v;
}

std::optional<std::string> link(const std::string& target) {
  const std::string t = trim(target);
  std::string lower = t.substr(0, 8);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.starts_with("http://") || lower.starts_with("https://")) return t;
  return std::nullopt;
}

}  // namespace

std::vector<MarkupSpan> reference_parse_markup_spans(std::string_view input) {
  const std::string text = utf8_lossy(input);
  const std::vector<Char> chars = split_chars(text);
  // Maps a byte offset to the index of the character starting there. The end of the text maps to
  // chars.size(), which ends the main loop.
  auto char_at_byte = [&](std::size_t byte) {
    return static_cast<std::size_t>(
        std::lower_bound(chars.begin(), chars.end(), byte,
                         [](const Char& c, std::size_t b) { return c.begin < b; }) -
        chars.begin());
  };

  // The bottom entry is the plain style. The closing branch pops only while there is more than one
  // entry, so stack.back() stays valid.
  std::vector<MarkupStyle> stack{MarkupStyle{}};
  std::string buffer;
  std::vector<MarkupSpan> out;
  // Uses the style on top at the moment of the call, so it has to run before a push or a pop;
  // otherwise earlier text would take the new style.
  auto flush = [&] {
    push_span(out, buffer, stack.back());
    buffer.clear();
  };

  std::size_t ci = 0;
  while (ci < chars.size()) {
    if (chars[ci].cp != '[') {
      buffer += text.substr(chars[ci].begin, chars[ci].end - chars[ci].begin);
      ++ci;
      continue;
    }
    std::optional<std::size_t> close;
    // The bracket must close within 40 characters and before a newline or another '['. At k == 1
    // the tag would be "[]", which is left as text.
    for (std::size_t k = 1; k <= 40 && ci + k < chars.size(); ++k) {
      const char32_t c = chars[ci + k].cp;
      if (c == ']') {
        if (k > 1) close = ci + k;
        break;
      }
      if (c == '[' || c == '\n') break;
    }
    if (!close) {
      // Only the bracket becomes text and reading goes on right behind it, so in "[[B]" the second
      // bracket can still open a tag.
      buffer += '[';
      ++ci;
      continue;
    }
    const std::string tag_text = text.substr(chars[ci].begin, chars[*close].end - chars[ci].begin);
    const std::string inner = tag_text.substr(1, tag_text.size() - 2);
    const std::size_t eq = inner.find('=');
    // Without '=' eq is npos and substr takes all of inner. Only the first '=' splits, so "[ url =
    // a=b]" gives the name URL and the value " a=b".
    const std::string name = upper_ascii(trim(inner.substr(0, eq)));
    std::optional<std::string> value;
    if (eq != std::string::npos) value = inner.substr(eq + 1);
    const std::size_t after = chars[*close].end;
    std::size_t next = *close + 1;

    auto closer = [&](const std::string& n) { return find_closing_tag(text, after, n); };
    auto literal = [&] { buffer += tag_text; };
    // Puts the text up to the closer into one span and sets next behind the closer. Without a
    // closer just the tag is kept as text, and what follows it is read as usual.
    auto whole_run = [&](const std::string& n, auto&& make_style) {
      flush();
      const auto found = closer(n);
      if (!found) return literal();
      MarkupStyle style = stack.back();
      const std::string run = text.substr(after, found->first - after);
      make_style(style, run);
      push_span(out, run, style);
      next = char_at_byte(found->second);
    };

    if (name.starts_with('/')) {
      // Drops every leading slash, so "[//B]" closes like "[/B]". In "[/ B]" the space remains,
      // the name matches nothing and the tag stays text.
      const std::string rest = name.substr(
          name.find_first_not_of('/') == std::string::npos ? name.size() : name.find_first_not_of('/'));
      static const std::vector<std::string> kPopping = {"B",    "I",    "S",    "U",     "URL",
                                                        "USER", "CODE", "LIST", "COLOR", "ICODE"};
      // A closer pops the top style whatever its name: in "[B]a[/I]b[/B]" the bold ends at "[/I]",
      // b is plain, and "[/B]" finds only the bottom entry.
      if (std::find(kPopping.begin(), kPopping.end(), rest) != kPopping.end()) {
        flush();
        if (stack.size() > 1) stack.pop_back();
      } else {
        literal();
      }
    } else if (name == "BR") {
      buffer += '\n';
    } else if (name == "*") {
      // Flushing first makes out.back() the text just before the bullet, which decides whether a
      // line break is still needed.
      flush();
      if (!out.empty() && !out.back().text.ends_with('\n')) buffer += '\n';
      buffer += "\u2022 ";
    } else if (name == "LIST") {
    } else if (name == "B" || name == "I" || name == "S" || name == "U") {
      // A style opens only if its closer follows somewhere, so a lone "[B]" stays visible.
      if (closer(name)) {
        flush();
        MarkupStyle style = stack.back();
        (name == "B"   ? style.bold
         : name == "I" ? style.italic
         : name == "S" ? style.strike
                       : style.underline) = true;
        stack.push_back(style);
      } else {
        literal();
      }
    } else if (name == "COLOR") {
      if (closer(name)) {
        flush();
        MarkupStyle style = stack.back();
        // A refused colour leaves the inherited one, but the style is pushed all the same so that
        // "[/COLOR]" has its own entry to pop.
        if (auto c = colour(value)) style.color = c;
        stack.push_back(style);
      } else {
        literal();
      }
    } else if (name == "URL") {
      // Without a value the run itself is tried as the address. If it is refused, the run is still
      // put out, with no link.
      whole_run(name, [&](MarkupStyle& s, const std::string& run) { s.link = link(value ? *value : run); });
    } else if (name == "USER") {
      whole_run(name, [&](MarkupStyle& s, const std::string&) { s.mention_id = mention(value); });
    } else if (name == "CODE" || name == "ICODE") {
      whole_run(name, [&](MarkupStyle& s, const std::string&) { s.is_code = true; });
    } else if (name == "IMG") {
      whole_run(name, [&](MarkupStyle&, const std::string&) {});
    } else {
      literal();
    }
    ci = next;
  }
  // Text after the last tag is still in the buffer.
  flush();
  return out;
}

}  // namespace qov::testing
