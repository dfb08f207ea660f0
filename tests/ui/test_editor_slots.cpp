/*
 * Checks the copy of a text that an input field can edit, where characters beyond 16 bits are
 * replaced by three-byte slot characters. The slot table ties the calls together: to_editable
 * fills it, and from_editable and text_offset need that same table to turn slots back into
 * characters. The tests cover the round trip, the mapping of offsets, and the cases where the copy
 * reports that it is not exact.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/editor_slots.hpp"

namespace qov::ui {
namespace {

// Every character the toolkit's 16 bits cannot hold, or that its keyboard input drops, goes through the
// copy unchanged in meaning and comes back byte for byte.
TEST(EditorSlots, every_character_survives_the_copy_and_comes_back_byte_for_byte) {
  const std::vector<std::string> texts = {
      "",
      "plain ascii",
      "Привет, мир",
      "😀👍 𝐀 𠀀",
      "a😀b",
      "\xEE\x80\x80 private use U+E000 and \xEF\xA3\xBF U+F8FF",
      "👨‍👩‍👧 family, 🏳️‍🌈 flag, 🇷🇺 letters",
      "\xF3\xA0\x80\x81 tag U+E0001 and U+FFFD itself: \xEF\xBF\xBD",
      "U+FFFF \xEF\xBF\xBF and U+F900 \xEF\xA4\x80",
      "line one\nline two 😀\n",
  };
  // One table serves all the texts, so slots taken by earlier ones must not disturb later ones.
  CharSlots slots;
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    const EditableText e = to_editable(t, slots);
    EXPECT_TRUE(e.exact);
    for (std::size_t i = 0; i < e.shown.size(); ++i) {
      const auto b = static_cast<unsigned char>(e.shown[i]);
      // In UTF-8 a lead byte of 0xF0 or more starts a four-byte character, which is one above
      // U+FFFF.
      EXPECT_LT(b, 0xF0) << "a character beyond 16 bits is left in the copy at " << i;
      EXPECT_NE(b, 0) << "a NUL in the copy at " << i;
    }
    EXPECT_EQ(from_editable(e.shown, slots), t);
  }
}

TEST(EditorSlots, one_character_keeps_its_slot_and_the_copy_of_plain_text_is_the_text) {
  CharSlots slots;
  const EditableText a = to_editable("x😀y", slots);
  const EditableText b = to_editable("😀", slots);
  EXPECT_EQ(a.shown, "x" + b.shown + "y");
  EXPECT_EQ(b.shown.size(), 3u);
  EXPECT_EQ(to_editable("Привет", slots).shown, "Привет");
  // Three calls, one slot: the emoji is reused and Cyrillic takes none.
  EXPECT_EQ(slots.size(), 1u);
}

TEST(EditorSlots, offsets_map_between_the_text_and_its_copy_at_every_character) {
  CharSlots slots;
  const std::string text = "a😀б\xEE\x80\x81𠀀c";
  const std::string shown = to_editable(text, slots).shown;
  // Character starts of both forms, in order.
  const std::vector<std::size_t> in_text = {0, 1, 5, 7, 10, 14, 15};
  // The emoji takes 4 bytes in the text and 3 in the copy, so the next letter starts at 5 and 4.
  // The second four-byte character widens the gap to two: 14 and 12.
  const std::vector<std::size_t> in_shown = {0, 1, 4, 6, 9, 12, 13};
  ASSERT_EQ(shown.size(), in_shown.back());
  for (std::size_t i = 0; i < in_text.size(); ++i) {
    EXPECT_EQ(shown_offset(text, in_text[i]), in_shown[i]) << i;
    EXPECT_EQ(text_offset(shown, in_shown[i], slots), in_text[i]) << i;
  }
  // Inside a character: its start.
  EXPECT_EQ(shown_offset(text, 3), 1u);
  EXPECT_EQ(text_offset(shown, 2, slots), 1u);
  EXPECT_EQ(shown_offset(text, 100), shown.size());
}

TEST(EditorSlots, text_the_copy_would_change_is_marked_not_exact) {
  CharSlots slots;
  // The explicit length keeps the NUL and the "b"; a plain literal would end after "a".
  EXPECT_FALSE(to_editable(std::string("a\0b", 3), slots).exact);
  EXPECT_FALSE(to_editable("bad \xFF byte", slots).exact);
  EXPECT_FALSE(to_editable("cut \xF0\x9F\x98", slots).exact);
  EXPECT_TRUE(to_editable("fine 😀", slots).exact);
}

TEST(EditorSlots, a_full_table_gives_no_slot_and_marks_the_text_not_exact) {
  CharSlots slots;
  // Both ends of the slot range count, hence the + 1: the loop takes every slot, and U+1F600 is
  // not among the characters that got one.
  for (char32_t c = 0x20000; c < 0x20000 + (kLastSlot - kFirstSlot + 1); ++c) ASSERT_TRUE(slots.slot_for(c));
  EXPECT_FALSE(slots.slot_for(0x1F600));
  EXPECT_TRUE(to_editable("\xF0\xA0\x80\x80", slots).exact);  // U+20000 has its slot
  EXPECT_FALSE(to_editable("😀", slots).exact);
}

}  // namespace
}  // namespace qov::ui
