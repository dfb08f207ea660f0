#include <gtest/gtest.h>

#include "util/unicode.hpp"

using namespace qov;

TEST(Unicode, trims_every_white_space_character_not_only_ascii) {
  EXPECT_EQ(trim_white_space("  a b \t\n"), "a b");
  EXPECT_EQ(trim_white_space("\u00A0\u2003x\u3000"), "x");
  EXPECT_EQ(trim_white_space("\u200Bx"), "\u200Bx");  // zero-width space is not White_Space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_TRUE(is_blank("\u2028 \u0085"));
  EXPECT_FALSE(is_blank("."));
  // Whatever follows the first character that is not white space, malformed bytes included.
  EXPECT_TRUE(is_blank(""));
  EXPECT_FALSE(is_blank(" \u3000a   "));
  EXPECT_FALSE(is_blank(" \xff "));
  EXPECT_FALSE(is_blank("\xe2\x80"));
}

TEST(Unicode, letters_and_numbers_beyond_ascii) {
  EXPECT_TRUE(is_alphanumeric(U'Ж'));
  EXPECT_TRUE(is_alphanumeric(U'٣'));  // Arabic-Indic digit
  EXPECT_TRUE(is_alphanumeric(U'Ⅻ'));  // letter number
  EXPECT_FALSE(is_alphanumeric(U'-'));
  EXPECT_FALSE(is_alphanumeric(U'😀'));
}

TEST(Unicode, full_upper_case_mapping_can_grow) {
  EXPECT_EQ(to_upper_full(U'ß'), "SS");
  EXPECT_EQ(to_upper_full(U'а'), "А");
  EXPECT_EQ(to_upper_full(U'ŉ'), "ʼN");
  EXPECT_EQ(to_upper_full(U'ΐ'), "\u0399\u0308\u0301");  // three code points
  EXPECT_EQ(to_lower_full("ПрИвЕт"), "привет");
}
