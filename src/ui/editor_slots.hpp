#pragma once
// The toolkit keeps characters in 16 bits (a character beyond U+FFFF becomes U+FFFD in its copy) and
// drops private-use characters typed on the keyboard. The copy of a text it edits or draws therefore
// holds each character beyond U+FFFF, and each private-use character, as a private-use slot of one table
// per window, which the glyph cache draws as the character it stands for. The application's texts never
// hold a slot: they are mapped in and out at the edge of the editor.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qov::ui {

inline constexpr char32_t kFirstSlot = 0xE000;
inline constexpr char32_t kLastSlot = 0xF8FF;

inline bool is_private_use(char32_t c) {
  return c >= kFirstSlot && c <= kLastSlot;
}
// A character the toolkit's copy cannot hold as itself.
inline bool needs_slot(char32_t c) {
  return c > 0xFFFF || is_private_use(c);
}

class CharSlots {
 public:
  // The slot of `c`, a new one when it has none yet; none when every slot is taken.
  std::optional<char32_t> slot_for(char32_t c);
  // The slot given to `c` earlier, if any.
  std::optional<char32_t> find(char32_t c) const;
  // The character slot `s` stands for; none when `s` is no slot given out.
  std::optional<char32_t> char_of(char32_t s) const;
  std::size_t size() const { return chars_.size(); }

 private:
  std::unordered_map<char32_t, char32_t> slot_of_;
  std::vector<char32_t> chars_;  // chars_[i]: the character of slot kFirstSlot + i
};

struct EditableText {
  std::string shown;
  // False when the toolkit would change the text all the same: it holds a NUL or malformed UTF-8, or a
  // character found no slot. Such a text is shown, never edited.
  bool exact = true;
};

// The toolkit's copy of `text`.
EditableText to_editable(std::string_view text, CharSlots& slots);
// The text the toolkit's copy stands for.
std::string from_editable(std::string_view shown, const CharSlots& slots);
// Byte offsets between the two forms of one text (an offset inside a character counts as its start).
std::size_t shown_offset(std::string_view text, std::size_t offset);
std::size_t text_offset(std::string_view shown, std::size_t offset, const CharSlots& slots);

}  // namespace qov::ui
