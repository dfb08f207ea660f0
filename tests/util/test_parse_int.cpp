/*
 * Pins the accepted grammar and the exact bounds of the integer parsers: an optional sign, then
 * decimal digits and nothing else. Whatever does not fit the type gives nullopt rather than a
 * clamped value.
 */
#include <gtest/gtest.h>

#include "util/parse_int.hpp"

using namespace qov;

TEST(ParseInt, signed_64_table) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // Both limits are paired with the number one past them, which must fail instead of wrapping
  // round.
  const Case cases[] = {
      {"0", 0},
      {"007", 7},
      {"+5", 5},
      {"-5", -5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"5.0", std::nullopt},
      {"1e3", std::nullopt},
      {"++1", std::nullopt},
      {"0x10", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_i64(c.text), c.value) << c.text;
}

TEST(ParseInt, narrow_and_unsigned_bounds) {
  EXPECT_EQ(parse_i32("2147483647"), INT32_MAX);
  EXPECT_EQ(parse_i32("-2147483648"), INT32_MIN);
  EXPECT_EQ(parse_i32("2147483648"), std::nullopt);
  EXPECT_EQ(parse_u64("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_u64("+1"), 1u);
  // The minus sign itself is refused for unsigned numbers, even where the value would be zero.
  EXPECT_EQ(parse_u64("-0"), std::nullopt);
  EXPECT_EQ(parse_u64("-1"), std::nullopt);
}
