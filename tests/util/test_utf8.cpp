#include <gtest/gtest.h>

#include <random>

#include "util/utf8.hpp"

using namespace qov;

TEST(Utf8, counts_code_points_not_bytes) {
  EXPECT_EQ(utf8_count(""), 0u);
  EXPECT_EQ(utf8_count("abc"), 3u);
  EXPECT_EQ(utf8_count("Привет"), 6u);
  EXPECT_EQ(utf8_count("a😀b"), 3u);
  EXPECT_EQ(utf8_prefix_bytes("Привет", 2), 4u);
  EXPECT_EQ(utf8_prefix_bytes("ab", 5), 2u);
}

TEST(Utf8, rejects_malformed_sequences) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"plain", true},
      {"\xD0\x9F", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xD0", false},              // truncated
      {"\x80", false},              // lone continuation
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_valid(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, lossy_decode_replaces_each_bad_byte_and_keeps_good_text) {
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8_lossy("\xD0"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("Привет"), "Привет");
  EXPECT_EQ(u32_to_utf8(utf8_to_u32("Zß😀")), "Zß😀");
}

TEST(Utf8, utf16_has_surrogate_pairs_above_the_basic_plane_and_a_replacement_for_a_bad_byte) {
  EXPECT_EQ(utf8_to_u16("Zж😀"), u"Zж\U0001F600");
  EXPECT_EQ(utf8_to_u16("😀").size(), 2u);
  EXPECT_EQ(utf8_to_u16("a\xFF"), u"a\uFFFD");
  EXPECT_EQ(utf8_to_u16(""), u"");
}

TEST(Utf8, random_bytes_never_crash_and_lossy_output_is_valid) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string s(rng() % 24, '\0');
    for (auto& ch : s) ch = static_cast<char>(rng() & 0xFF);
    std::string fixed = utf8_lossy(s);
    EXPECT_TRUE(utf8_valid(fixed));
    EXPECT_EQ(utf8_count(s), utf8_count(fixed));
  }
}
