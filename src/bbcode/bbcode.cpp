/*
 * Turns square-bracket markup into styled text spans, and those spans into plain text. A Reader
 * walks the text from left to right: ordinary text gathers in a buffer, while a tag changes the
 * style stack, adds text, is dropped or is kept as written. The buffer gets the style on top of
 * the stack at the moment it is flushed, so it has to be flushed before that style changes.
 * Openers that need a closer ask a ClosingTagIndex built over the same text. Both buffered text
 * and literal runs enter the list through push_span, which joins neighbours of equal style.
 */
#include "bbcode/bbcode.hpp"

#include "bbcode/ascii_text.hpp"
#include "bbcode/closing_tag_index.hpp"
#include "util/parse_int.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace qov {
namespace {

using bbcode_detail::ascii_iequals;
using bbcode_detail::ascii_istarts_with;
using bbcode_detail::CloserName;
using bbcode_detail::ClosingTagIndex;

// The reader only sees well-formed UTF-8, so the lead byte gives the length.
std::size_t sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// A tag's inner part has 1 to 39 characters: the ']' must be among the 40 characters after '['.
constexpr std::size_t kLookAhead = 40;

enum class TagName { Other, B, I, S, U, Url, User, Code, Icode, Img, Color, List, Br, Bullet };

TagName classify(std::string_view name) {
  struct Entry {
    std::string_view text;
    TagName tag;
  };
  static constexpr Entry kNames[] = {
      {"B", TagName::B},      {"I", TagName::I},         {"S", TagName::S},       {"U", TagName::U},
      {"URL", TagName::Url},  {"USER", TagName::User},   {"CODE", TagName::Code}, {"ICODE", TagName::Icode},
      {"IMG", TagName::Img},  {"COLOR", TagName::Color}, {"LIST", TagName::List}, {"BR", TagName::Br},
      {"*", TagName::Bullet},
  };
  // The longest known names, ICODE and COLOR, have five letters, so anything longer skips the
  // table. A longer name added to the table needs this limit raised too.
  if (name.empty() || name.size() > 5) return TagName::Other;
  for (const Entry& e : kNames) {
    if (ascii_iequals(name, e.text)) return e.tag;
  }
  return TagName::Other;
}

// Tells which closers act on the style stack. A closer of another name, such as "[/IMG]" without
// its opener, stays in the text as written.
bool pops_style(TagName name) {
  switch (name) {
    case TagName::B:
    case TagName::I:
    case TagName::S:
    case TagName::U:
    case TagName::Url:
    case TagName::User:
    case TagName::Code:
    case TagName::List:
    case TagName::Color:
    case TagName::Icode:
      return true;
    default:
      return false;
  }
}

// Accepts '#' and exactly six hex digits; the short form "#FFF" and colour names are refused.
bool is_hex_color(std::string_view value) {
  if (value.size() != 7 || value[0] != '#') return false;
  for (const char c : value.substr(1)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Equal neighbours are kept as one entry with a count, so a long run of the same opener costs
// one style, not one per tag.
class StyleStack {
 public:
  // The default style at the bottom keeps entries_ non-empty, which top() and push() rely on.
  StyleStack() { entries_.push_back({MarkupStyle{}, 1}); }

  const MarkupStyle& top() const { return entries_.back().style; }

  void push(MarkupStyle style) {
    ++depth_;
    if (entries_.back().style == style) {
      ++entries_.back().count;
    } else {
      entries_.push_back({std::move(style), 1});
    }
  }

  // The base style is never removed.
  void pop() {
    // The test is on depth_, not on the number of entries: a pushed style equal to the base leaves
    // one entry with count 2 and depth_ 2, and that push must still be undone.
    if (depth_ == 1) return;
    --depth_;
    if (--entries_.back().count == 0) entries_.pop_back();
  }

 private:
  struct Entry {
    MarkupStyle style;
    std::size_t count;
  };
  std::vector<Entry> entries_;
  // Sum of all counts, the base style included.
  std::size_t depth_ = 1;
};

// Used for one text and one run(), which moves the spans out. The text is held only as a view,
// here and in the index, so its owner must outlive the run.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text), closers_(text) {}

  std::vector<MarkupSpan> run() {
    std::size_t pos = 0;
    while (pos < text_.size()) {
      const std::size_t open = text_.find('[', pos);
      if (open == std::string_view::npos) {
        buffer_.append(text_.substr(pos));
        break;
      }
      buffer_.append(text_.substr(pos, open - pos));
      const std::size_t close = find_tag_end(open);
      if (close == std::string_view::npos) {
        // Only the bracket is taken as text and reading resumes right after it, so a tag that
        // starts inside the failed one is still found: "[[B]x[/B]" gives "[" and a bold "x".
        buffer_.push_back('[');
        pos = open + 1;
      } else {
        pos = handle_tag(open, close);
      }
    }
    flush();
    return std::move(spans_);
  }

 private:
  // Position of the ']' that ends a tag opened at `open`, or npos when the '[' is ordinary text.
  std::size_t find_tag_end(std::size_t open) const {
    std::size_t pos = open + 1;
    // `seen` counts characters while `pos` counts bytes: a two-byte letter moves them by 1 and 2.
    // A ']' at seen == 1 is the empty "[]", which is no tag.
    for (std::size_t seen = 1; seen <= kLookAhead && pos < text_.size(); ++seen) {
      const char c = text_[pos];
      if (c == ']') return seen == 1 ? std::string_view::npos : pos;
      if (c == '[' || c == '\n') return std::string_view::npos;
      pos += sequence_length(static_cast<unsigned char>(c));
    }
    return std::string_view::npos;
  }

  // Call it before any push or pop on stack_; otherwise text already read would take the new
  // style.
  void flush() {
    push_span(spans_, buffer_, stack_.top());
    buffer_.clear();
  }

  // Returns the position where reading goes on.
  std::size_t handle_tag(std::size_t open, std::size_t close) {
    const std::string_view tag_text = text_.substr(open, close + 1 - open);
    const std::string_view inner = tag_text.substr(1, tag_text.size() - 2);
    // Only the first '=' splits: "a=b=c" has the name "a" and the value "b=c". Without '=', eq is
    // npos and the whole inner part is the name.
    const std::size_t eq = inner.find('=');
    const std::string_view name = trim_white_space(inner.substr(0, eq));
    // "[URL=]" has an empty value, "[URL]" has none; read_whole_run treats the two differently.
    const std::optional<std::string_view> value =
        eq == std::string_view::npos ? std::nullopt : std::optional(inner.substr(eq + 1));
    const std::size_t after = close + 1;

    if (!name.empty() && name.front() == '/') {
      // All leading slashes are dropped, so "[//b]" pops a style just as "[/B]" does.
      std::string_view rest = name;
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
      // The name only decides whether the closer counts; the pop removes the latest push,
      // whichever tag made it. In "[B][I]x[/B]y[/I]" the "y" is bold.
      if (pops_style(classify(rest))) {
        flush();
        stack_.pop();
      } else {
        buffer_.append(tag_text);
      }
      return after;
    }

    const TagName tag = classify(name);
    switch (tag) {
      case TagName::Br:
        buffer_.push_back('\n');
        return after;
      case TagName::Bullet:
        // Flushing first makes the last character read visible in spans_, so a line break is added
        // only where one is lacking: "[*]a[*]b" becomes "• a", a newline and "• b". Reading back()
        // is valid because spans are never empty.
        flush();
        if (!spans_.empty() && spans_.back().text.back() != '\n') buffer_.push_back('\n');
        buffer_.append("\xE2\x80\xA2 ");
        return after;
      case TagName::List:
        return after;
      case TagName::B:
      case TagName::I:
      case TagName::S:
      case TagName::U:
        return open_flag(tag, tag_text, after);
      case TagName::Color:
        return open_color(value, tag_text, after);
      case TagName::Url:
      case TagName::User:
      case TagName::Code:
      case TagName::Icode:
      case TagName::Img:
        return read_whole_run(tag, value, tag_text, after);
      case TagName::Other:
        break;
    }
    buffer_.append(tag_text);
    return after;
  }

  // Without a later closer the opener stays as text and pushes nothing, so a lone "[B]" cannot
  // style the rest of the message.
  std::size_t open_flag(TagName tag, std::string_view tag_text, std::size_t after) {
    const CloserName closer = tag == TagName::B   ? CloserName::B
                              : tag == TagName::I ? CloserName::I
                              : tag == TagName::S ? CloserName::S
                                                  : CloserName::U;
    if (!closers_.find(closer, after)) {
      buffer_.append(tag_text);
      return after;
    }
    flush();
    // The new style starts as a copy of the current one, so nested tags add up: "[B][I]" is bold
    // and italic.
    MarkupStyle style = stack_.top();
    if (tag == TagName::B) style.bold = true;
    if (tag == TagName::I) style.italic = true;
    if (tag == TagName::S) style.strike = true;
    if (tag == TagName::U) style.underline = true;
    stack_.push(std::move(style));
    return after;
  }

  std::size_t open_color(std::optional<std::string_view> value, std::string_view tag_text,
                         std::size_t after) {
    if (!closers_.find(CloserName::Color, after)) {
      buffer_.append(tag_text);
      return after;
    }
    flush();
    MarkupStyle style = stack_.top();
    // A missing or malformed colour still pushes a copy of the current style, because "[/COLOR]"
    // will pop one. In "[B][COLOR=red]x[/COLOR]y[/B]" this keeps "y" bold.
    if (value) {
      const std::string_view trimmed = trim_white_space(*value);
      if (is_hex_color(trimmed)) style.color = std::string(trimmed);
    }
    stack_.push(std::move(style));
    return after;
  }

  // URL, USER, CODE, ICODE and IMG take their inner text literally as one run.
  std::size_t read_whole_run(TagName tag, std::optional<std::string_view> value, std::string_view tag_text,
                             std::size_t after) {
    // The run goes straight into spans_, so the pending text before it has to be there first.
    flush();
    const CloserName closer = tag == TagName::Url     ? CloserName::Url
                              : tag == TagName::User  ? CloserName::User
                              : tag == TagName::Code  ? CloserName::Code
                              : tag == TagName::Icode ? CloserName::Icode
                                                      : CloserName::Img;
    const auto found = closers_.find(closer, after);
    if (!found) {
      buffer_.append(tag_text);
      return after;
    }
    const std::string_view inner = text_.substr(after, found->first - after);
    MarkupStyle style = stack_.top();
    switch (tag) {
      case TagName::Url:
        // A value, even an empty one, wins over the inner text. When the chosen text is not an
        // http or https address the run has no link, but its text is kept.
        style.link = normalize_link_url(value ? *value : inner);
        break;
      case TagName::User:
        if (value) style.mention_id = parse_i64(trim_white_space(*value));
        break;
      case TagName::Code:
      case TagName::Icode:
        style.is_code = true;
        break;
      // IMG sets nothing: its inner text appears in the surrounding style.
      default:
        break;
    }
    push_span(spans_, inner, style);
    // Continues behind the closer, so handle_tag never sees it. It must not: this style was not
    // pushed, and the closer would pop an outer one.
    return found->second;
  }

  std::string_view text_;
  ClosingTagIndex closers_;
  StyleStack stack_;
  std::string buffer_;
  std::vector<MarkupSpan> spans_;
};

}  // namespace

std::vector<MarkupSpan> parse_markup_spans(std::string_view text) {
  // Ill-formed bytes become U+FFFD first: spans promise UTF-8, and the tray's D-Bus calls reject anything
  // else.
  if (utf8_valid(text)) return Reader(text).run();
  // A named local, because Reader keeps views into it until run() returns; the spans own their
  // text and outlive it.
  const std::string repaired = utf8_lossy(text);
  return Reader(repaired).run();
}

std::string bbcode_to_plain_text(std::string_view text) {
  std::vector<MarkupSpan> spans = parse_markup_spans(text);
  // The common untagged message is one span, whose text is moved instead of copied.
  if (spans.size() == 1) return std::move(spans.front().text);
  std::size_t total = 0;
  for (const MarkupSpan& span : spans) total += span.text.size();
  std::string out;
  out.reserve(total);
  for (const MarkupSpan& span : spans) out.append(span.text);
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> find_closing_tag(std::string_view text, std::size_t start,
                                                                    std::string_view name) {
  if (start > text.size()) return std::nullopt;
  std::size_t pos = text.find('[', start);
  while (pos != std::string_view::npos) {
    const std::string_view rest = text.substr(pos);
    // "[/", the name and "]" take name.size() + 3 bytes: for "URL" that is 6, with ']' at index 5.
    // The size test comes first, so the indexes stay inside `rest`.
    if (rest.size() >= name.size() + 3 && rest[1] == '/' && rest[name.size() + 2] == ']' &&
        ascii_iequals(rest.substr(2, name.size()), name)) {
      return std::pair{pos, pos + name.size() + 3};
    }
    pos = text.find('[', pos + 1);
  }
  return std::nullopt;
}

std::optional<std::string> normalize_link_url(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (ascii_istarts_with(trimmed, "http://") || ascii_istarts_with(trimmed, "https://")) {
    return std::string(trimmed);
  }
  return std::nullopt;
}

// Dropping empty text here is what keeps the promise that a span is never empty.
void push_span(std::vector<MarkupSpan>& spans, std::string_view text, const MarkupStyle& style) {
  if (text.empty()) return;
  if (!spans.empty() && spans.back().style == style) {
    spans.back().text.append(text);
    return;
  }
  spans.push_back(MarkupSpan{style, std::string(text)});
}

}  // namespace qov
