// The token rule, the suggestion list and the insertion of @-mentions. Offsets are UTF-8 bytes.
#include <string_view>

#include "app/rules.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace qov {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, which the mask turns into 0x80. In "é" (C3 A9)
// offset 0 is a boundary, offset 1 is not, and offset 2, the end of the text, is one again.
bool on_boundary(std::string_view text, std::size_t offset) {
  if (offset > text.size()) return false;
  if (offset == text.size()) return true;
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// The character that ends at `end`, with its start.
char32_t char_before(std::string_view text, std::size_t end, std::size_t& start) {
  // `end` must be above 0, or the subtraction wraps around; both callers check this. The step back
  // covers at most three continuation bytes, since a UTF-8 character has at most four bytes.
  start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
  std::size_t pos = start;
  const std::optional<char32_t> c = utf8_decode_next(text, pos);
  // The decoded character has to end exactly at `end`. For "a" followed by a stray 0x80 the walk
  // reaches "a", whose decoding stops one byte short, so the stray byte is reported alone.
  if (!c || pos != end) {
    start = end - 1;  // an invalid byte counts as one character
    return kReplacementChar;
  }
  return *c;
}

}  // namespace

// Tells whether a character just before "@" makes it part of a word or an address. "ivan@" starts
// no mention, while "(@" does; "@" itself does not block, so in "@@iv" the second one starts the
// token.
bool is_mention_blocking_char(char32_t c) {
  if (c < 0x80) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::u32string_view(U"!#$%&'*+-./=?^_`{|}~").find(c) != std::u32string_view::npos;
  }
  return is_alphanumeric(c);
}

// Walks back from the cursor one character at a time until "@" or white space. With "hi @iv" and
// the cursor at 6 it gives query "iv", start 3 and end 6. The nearest "@" decides: when it is
// blocked, the search does not go on to an earlier one.
std::optional<MentionToken> mention_token_at_cursor(std::string_view text, std::size_t cursor) {
  if (!on_boundary(text, cursor)) return std::nullopt;
  std::size_t end = cursor;
  while (end > 0) {
    std::size_t start = 0;
    const char32_t c = char_before(text, end, start);
    if (is_white_space(c)) return std::nullopt;
    if (c == U'@') {
      if (start > 0) {
        std::size_t before = 0;
        if (is_mention_blocking_char(char_before(text, start, before))) return std::nullopt;
      }
      return MentionToken{std::string(text.substr(start + 1, cursor - start - 1)), start, cursor};
    }
    end = start;
  }
  return std::nullopt;
}

// Square brackets would be read as markup inside the [USER=...] tag, so "Ann [dev]" becomes "Ann
// (dev)". Control characters and line separators turn into spaces, and a name made only of those
// comes out empty after the trim.
std::string clean_mention_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  utf8_for_each(name, [&](char32_t c, std::size_t, std::size_t) {
    if (c == U'[') {
      out.push_back('(');
    } else if (c == U']') {
      out.push_back(')');
    } else if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
      out.push_back(' ');
    } else {
      utf8_append(out, c);
    }
  });
  return std::string(trim_white_space(out));
}

void update_mention_suggestions(MentionState& state, std::string_view text, std::size_t cursor, bool enabled,
                                std::span<const ChatMember> members) {
  // Clearing first means that every early return below leaves no suggestions, no token and the
  // selection at 0.
  state.clear();
  if (!enabled || members.empty() || !on_boundary(text, cursor)) return;
  std::optional<MentionToken> token = mention_token_at_cursor(text, cursor);
  if (!token) return;
  const std::string q = to_lower_full(token->query);
  for (const ChatMember& m : members) {
    if (state.suggestions.size() >= kMaxMentionSuggestions) break;
    if (m.user_id <= 0) continue;
    bool offered = false;
    // A user listed twice is offered once, under the first usable name.
    for (const MentionSuggestion& s : state.suggestions) offered = offered || s.user_id == m.user_id;
    if (offered) continue;
    std::string name = clean_mention_name(m.name);
    if (name.empty()) continue;
    // The query may match anywhere in the cleaned name, regardless of case. A bare "@" has an
    // empty query and offers the first members of the list.
    if (!q.empty() && to_lower_full(name).find(q) == std::string::npos) continue;
    state.suggestions.push_back(MentionSuggestion{std::move(name), m.user_id});
  }
  // The token is kept even when nobody matched; insert_mention then still refuses, as it needs a
  // suggestion with the given id.
  state.token = std::move(token);
}

std::optional<std::string> insert_mention(const MentionState& state, std::string_view text,
                                          std::int64_t user_id) {
  if (!state.token || !on_boundary(text, state.token->end) || user_id <= 0) return std::nullopt;
  const MentionSuggestion* chosen = nullptr;
  for (const MentionSuggestion& s : state.suggestions) {
    if (s.user_id == user_id) chosen = &s;
  }
  if (chosen == nullptr) return std::nullopt;
  // The text may have changed under the token since the suggestions were made.
  if (mention_token_at_cursor(text, state.token->end) != state.token) return std::nullopt;
  // Replaces the bytes from "@" up to the cursor and keeps the text on both sides. "hi @iv" with
  // user 7 named Ivan becomes "hi [USER=7]Ivan[/USER]".
  std::string out(text.substr(0, state.token->start));
  out += "[USER=" + std::to_string(chosen->user_id) + "]" + chosen->name + "[/USER]";
  out += text.substr(state.token->end);
  return out;
}

}  // namespace qov
