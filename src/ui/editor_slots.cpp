#include "ui/editor_slots.hpp"

#include "util/utf8.hpp"

namespace qov::ui {

std::optional<char32_t> CharSlots::slot_for(char32_t c) {
  if (auto s = find(c)) return s;
  // The range holds 6400 slots: with that many characters stored the sum is 0xF900, past
  // kLastSlot, and new characters are refused while known ones are still found above.
  if (kFirstSlot + chars_.size() > kLastSlot) return std::nullopt;
  const char32_t s = kFirstSlot + static_cast<char32_t>(chars_.size());
  chars_.push_back(c);
  slot_of_.emplace(c, s);
  return s;
}

std::optional<char32_t> CharSlots::find(char32_t c) const {
  const auto it = slot_of_.find(c);
  if (it == slot_of_.end()) return std::nullopt;
  return it->second;
}

std::optional<char32_t> CharSlots::char_of(char32_t s) const {
  if (!is_private_use(s) || s - kFirstSlot >= chars_.size()) return std::nullopt;
  return chars_[s - kFirstSlot];
}

namespace {

// Bytes that start a character needing a slot (U+E000 and up), or that are no character of their own.
bool special(unsigned char b) {
  return b == 0 || b >= 0x80;
}

std::size_t encoded_size(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

}  // namespace

EditableText to_editable(std::string_view text, CharSlots& slots) {
  EditableText out;
  out.shown.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t run = pos;
    while (run < text.size() && !special(static_cast<unsigned char>(text[run]))) ++run;
    out.shown.append(text.substr(pos, run - pos));
    pos = run;
    if (pos == text.size()) break;
    if (text[pos] == '\0') {
      out.exact = false;
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    // The loop ends only because the decoder moves pos forward on malformed bytes too; the same
    // holds for the other loops here.
    if (!c) {
      out.exact = false;
      utf8_append(out.shown, kReplacementChar);
      continue;
    }
    if (!needs_slot(*c)) {
      out.shown.append(text.substr(start, pos - start));
      continue;
    }
    const std::optional<char32_t> s = slots.slot_for(*c);
    if (!s) {
      out.exact = false;
      utf8_append(out.shown, kReplacementChar);
      continue;
    }
    utf8_append(out.shown, *s);
  }
  return out;
}

std::string from_editable(std::string_view shown, const CharSlots& slots) {
  std::string out;
  out.reserve(shown.size() + shown.size() / 8);
  std::size_t pos = 0;
  while (pos < shown.size()) {
    // Slots encode as EE 80 80 to EF A3 BF, so bytes below 0xEE cannot start one and are copied in
    // runs without decoding.
    std::size_t run = pos;
    while (run < shown.size() && static_cast<unsigned char>(shown[run]) < 0xEE) ++run;
    out.append(shown.substr(pos, run - pos));
    pos = run;
    if (pos == shown.size()) break;
    const std::size_t start = pos;
    const std::optional<char32_t> c = utf8_decode_next(shown, pos);
    const std::optional<char32_t> meant = c ? slots.char_of(*c) : std::nullopt;
    if (meant) {
      utf8_append(out, *meant);
    } else {
      // Malformed bytes and characters without an entry in the table pass through byte for byte.
      out.append(shown.substr(start, pos - start));
    }
  }
  return out;
}

std::size_t shown_offset(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t shown = 0;
  std::size_t pos = 0;
  while (pos < offset) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      ++pos;
      if (b != 0) ++shown;  // a NUL is left out
      continue;
    }
    const std::size_t start = pos;
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    // For "a😀b", offset 5 gives 1 + 3 = 4, while offset 3 lies inside the emoji and gives 1, its
    // start.
    if (pos > offset) break;  // inside this character
    // As `to_editable` writes it: a slot takes three bytes, anything malformed one U+FFFD.
    shown += !c ? 3 : needs_slot(*c) ? 3 : pos - start;
  }
  return shown;
}

std::size_t text_offset(std::string_view shown, std::size_t offset, const CharSlots& slots) {
  if (offset > shown.size()) offset = shown.size();
  std::size_t text = 0;
  std::size_t pos = 0;
  while (pos < offset) {
    if (static_cast<unsigned char>(shown[pos]) < 0xEE) {
      ++pos;
      ++text;
      continue;
    }
    const std::size_t start = pos;
    const std::optional<char32_t> c = utf8_decode_next(shown, pos);
    if (pos > offset) break;
    const std::optional<char32_t> meant = c ? slots.char_of(*c) : std::nullopt;
    // A slot's three bytes count as the size of the character meant, four for an emoji, so offset
    // 4 in the copy of "a😀b" gives 5.
    text += meant ? encoded_size(*meant) : pos - start;
  }
  return text;
}

}  // namespace qov::ui
