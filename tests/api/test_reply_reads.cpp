/*
 * Checks the lenient readers that take integers, texts, flags, id lists and dates out of reply
 * JSON that is already parsed. The keyed readers get several spellings of a member and walk them
 * in order until one holds a usable value. A failed read gives no exception but a neutral result:
 * nullopt for integers and texts, false for flags, an empty list for ids and 0 for dates. Tables
 * hold JSON source as text, which is parsed just before the read.
 */
#include <gtest/gtest.h>

#include "api/reply_reads.hpp"

namespace qov {
namespace {

Json j(const char* text) {
  return Json::parse(text);
}

// A null member counts the same as a missing one, so the read falls through to 42. When both
// members are usable the order of the keys decides, not the order in the object, which gives 7.
TEST(JsonI64, UnusableMembersPassTheReadToTheNextKey) {
  EXPECT_EQ(json_i64(j(R"({"authorId":null,"author_id":"42"})"), {"authorId", "author_id"}), 42);
  EXPECT_EQ(json_i64(j(R"({"authorId":7,"author_id":42})"), {"authorId", "author_id"}), 7);
  EXPECT_EQ(json_i64(j(R"({"author_id":42})"), {"authorId", "author_id"}), 42);
}

// A text may have surrounding blanks, including the Unicode ones U+00A0 and U+3000, one sign and
// leading zeros. A fraction or an exponent is refused even when the value is whole, as in 5.0. One
// above INT64_MAX is refused in both forms and must not wrap to a negative number.
TEST(JsonI64, NumbersVersusNumericTexts) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> result;
  } cases[] = {
      {R"(" -17 ")", -17},
      {R"("+5")", 5},
      {R"("007")", 7},
      {"true", 1},
      {"false", 0},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {R"("\u00a0 12\u3000")", 12},
      {R"("-")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("1e3")", std::nullopt},
      {R"("12 3")", std::nullopt},
      {R"("+-1")", std::nullopt},
      {R"("1.0")", std::nullopt},
      {R"("9223372036854775808")", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"5.0", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& c : cases) {
    Json v = Json::object({{"a", Json::parse(c.value)}});
    EXPECT_EQ(json_i64(v, {"a"}), c.result) << c.value;
    // The second read shows that a refused value lets the walk go on: "1e3" gives nullopt alone
    // and 99 with "b" present, while "007" gives 7 both times.
    v["b"] = 99;
    EXPECT_EQ(json_i64(v, {"a", "b"}), c.result.value_or(99)) << c.value << " then next key";
  }
  // A key is not taken as an array position, and a root that is no object has no members to read.
  EXPECT_EQ(json_i64(j("[1]"), {"0"}), std::nullopt);
  EXPECT_EQ(json_i64(j("5"), {"a"}), std::nullopt);
}

TEST(JsonStr, EmptyTextsAndNonIntegersPassOnIntegersBecomeDecimal) {
  EXPECT_EQ(json_str(j(R"({"name":"","NAME":"Анна"})"), {"name", "NAME"}), "Анна");
  EXPECT_EQ(json_str(j(R"({"a":0})"), {"a"}), "0");
  EXPECT_EQ(json_str(j(R"({"a":-12})"), {"a"}), "-12");
  // Only the empty text is passed over. A single blank is returned untrimmed, unlike the texts
  // that json_i64 reads.
  EXPECT_EQ(json_str(j(R"({"a":" "})"), {"a"}), " ");
  EXPECT_EQ(json_str(j(R"({"a":2.5})"), {"a"}), std::nullopt);
  EXPECT_EQ(json_str(j(R"({"a":true})"), {"a"}), std::nullopt);
  EXPECT_EQ(json_str(j(R"({"a":18446744073709551615,"b":"x"})"), {"a", "b"}), "x");
}

// Texts are trimmed, and "y" counts in either case, but "yes" is false. A nonzero integer is true,
// -1 included.
TEST(JsonBool, AStringEndsTheWalkOtherUnusableValuesDoNot) {
  struct Case {
    const char* value;
    bool result;
  } cases[] = {
      {R"(" TRUE ")", true}, {R"("y")", true}, {R"("Y")", true},  {R"("1")", true},    {"2", true},
      {"-1", true},          {"true", true},   {R"("N")", false}, {R"("yes")", false}, {R"("0")", false},
      {R"("")", false},      {"0", false},     {"false", false},  {R"(" y ")", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json_bool(Json::object({{"a", Json::parse(c.value)}}), {"a"}), c.result) << c.value;
  // The text "no" settles the result as false although "b" is true. Null, 1.5 and an integer
  // beyond the signed range are skipped instead, so there "b" decides.
  EXPECT_FALSE(json_bool(j(R"({"a":"no","b":true})"), {"a", "b"}));
  EXPECT_TRUE(json_bool(j(R"({"a":null,"b":true})"), {"a", "b"}));
  EXPECT_TRUE(json_bool(j(R"({"a":1.5,"b":true})"), {"a", "b"}));
  EXPECT_TRUE(json_bool(j(R"({"a":18446744073709551615,"b":true})"), {"a", "b"}));
  EXPECT_FALSE(json_bool(j(R"({"c":true})"), {"a", "b"}));
}

// Texts must match exactly: "y", "1" and " Y" are false here although json_bool takes them as
// true. A params member that is an array holds no flags.
TEST(MessageParamFlag, IsStricterThanTheFlagRead) {
  struct Case {
    const char* message;
    bool result;
  } cases[] = {
      {R"({"params":{"IS_EDITED":"Y"}})", true},    {R"({"params":{"IS_EDITED":"true"}})", true},
      {R"({"params":{"IS_EDITED":"TRUE"}})", true}, {R"({"params":{"IS_EDITED":1}})", true},
      {R"({"params":{"IS_EDITED":true}})", true},   {R"({"params":{"IS_EDITED":"y"}})", false},
      {R"({"params":{"IS_EDITED":"1"}})", false},   {R"({"params":{"IS_EDITED":"N"}})", false},
      {R"({"params":{"IS_EDITED":" Y"}})", false},  {R"({"params":{"IS_EDITED":0}})", false},
      {R"({"params":{"IS_EDITED":0.0}})", false},   {R"({})", false},
      {R"({"params":[{"IS_EDITED":"Y"}]})", false}, {R"({"params":{}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(message_param_flag(j(c.message), "IS_EDITED"), c.result) << c.message;
}

// Entries that are no ids are dropped one by one without failing the list. 4.0 and true add
// nothing, although json_i64 reads true as 1.
TEST(JsonIdList, KeepsOrderRepeatsAndNonPositiveIds) {
  EXPECT_EQ(json_id_list(j(R"([1, "2", " 3 ", 4.0, "x", null, -5, 1, true, 0, 18446744073709551615, [6]])")),
            (std::vector<std::int64_t>{1, 2, 3, -5, 1, 0}));
  EXPECT_TRUE(json_id_list(j(R"({"a":1})")).empty());
}

// An offset is required and is subtracted, so 15:00 at +03:00 is noon UTC. Digits beyond
// milliseconds are cut, not rounded: .9999 adds 999. The fraction is added forward in time before
// 1970 too, so 23:59:59.5 is -1000 + 500 = -500. Zero stands for unreadable text and also for the
// epoch itself, so a caller can't tell these apart.
TEST(DateTextMs, OffsetsFractionsAndSeparators) {
  const std::int64_t noon_utc = 1718452800000;  // 2024-06-15T12:00:00Z
  struct Case {
    const char* text;
    std::int64_t ms;
  } cases[] = {
      {"2024-06-15T12:00:00Z", noon_utc},
      {"2024-06-15T15:00:00+03:00", noon_utc},
      {"2024-06-15t12:00:00z", noon_utc},
      {"2024-06-15 12:00:00Z", noon_utc},
      {"2024-06-15T07:30:00-04:30", noon_utc},
      {"2024-06-15T12:00:00.9999Z", noon_utc + 999},
      {"2024-06-15T12:00:00.5Z", noon_utc + 500},
      {"2024-06-15T12:00:00.123456789+00:00", noon_utc + 123},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59.5Z", -500},
      {"1969-12-31T23:59:59Z", -1000},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2024-06-15", 0},
      {"15.06.2024 12:00:00", 0},
      {"2024-06-15T12:00:00", 0},
      {"2024-06-15T12:00Z", 0},
      {"2024-06-15T12:00:00.Z", 0},
      {"2024-06-15T12:00:00+0300", 0},
      {"2024-06-15T12:00:00Z ", 0},
      {" 2024-06-15T12:00:00Z", 0},
      {"2023-02-29T00:00:00Z", 0},
      {"2024-13-01T00:00:00Z", 0},
      {"2024-06-15T24:00:00Z", 0},
      {"2024-06-15  12:00:00Z", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(date_text_ms(c.text), c.ms) << c.text;
  EXPECT_EQ(date_text_ms(std::nullopt), 0);
}

}  // namespace
}  // namespace qov
