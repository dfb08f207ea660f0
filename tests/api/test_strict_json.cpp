/*
 * Checks JSON text in both directions: a writer that appends to a string, a strict parser, typed
 * getters over its objects and a more lenient parser for replies. Writer output is fed back
 * through the strict parser to show that it reads back. The strict parser keeps number kinds and
 * repeated members, which lets JsonFields refuse them later. The getters record a failure in ok()
 * rather than throwing, so it is checked after the reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "auth/json_reply.hpp"
#include "json/json_writer.hpp"
#include "json/reply_json.hpp"
#include "json/strict_json.hpp"

namespace qov {
namespace {

std::string as_json_string(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

TEST(JsonWriter, EscapesOnlyWhatJsonNeedsAndKeepsUtf8) {
  EXPECT_EQ(as_json_string("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(as_json_string("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  // The explicit length keeps the final NUL in the string; without it the text would end after two
  // bytes.
  EXPECT_EQ(as_json_string(std::string("\x01\x1f\x00", 3)), R"("\u0001\u001f\u0000")");
  EXPECT_EQ(as_json_string("/\x7f"), "\"/\x7f\"");
  EXPECT_EQ(as_json_string("Привет"), "\"Привет\"");
}

// Each byte that belongs to no valid sequence becomes its own U+FFFD. The encoded surrogate ED A0
// 80 therefore gives three, while FF and the cut-off lead byte C3 give one each.
TEST(JsonWriter, InvalidUtf8IsWrittenAsReplacementSoTheTextReadsBack) {
  // The literal is split because a hex escape takes as many hex digits as follow it, and the
  // letters "b" and "c" would be read as part of the byte.
  std::string bad =
      "a\xff"
      "b\xed\xa0\x80"
      "c\xc3";
  std::string out = as_json_string(bad);
  auto back = parse_strict_json(out);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back->as_string(), "a\uFFFDb\uFFFD\uFFFD\uFFFDc\uFFFD");
}

// The ".0" on whole numbers matters because the strict parser reads "12" as an integer and "12.0"
// as a Float. JSON has no form for NaN or the infinities, so they are written as null.
TEST(JsonWriter, DoublesAreShortestAndWholeNumbersKeepAFraction) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{12.0, "12.0"},    {0.1, "0.1"},           {-0.0, "-0.0"},     {2.5, "2.5"},
               {1e300, "1e+300"}, {std::nan(""), "null"}, {INFINITY, "null"}, {-INFINITY, "null"}};
  for (const auto& c : cases) {
    std::string out;
    append_json_double(out, c.v);
    EXPECT_EQ(out, c.text);
    // Values written as null can't come back as numbers. For -0.0 the sign is checked by the text
    // above alone, since -0.0 == 0.0 holds.
    if (std::isfinite(c.v)) {
      EXPECT_EQ(parse_strict_json(out)->as_f64(), c.v);
    }
  }
}

// The caller never writes commas; the writer places them, also after an empty nested container. A
// missing optional text is written as null, so its key stays in the object.
TEST(JsonWriter, SeparatesMembersAndNestedContainersCompactly) {
  JsonWriter w;
  w.begin_object();
  w.key("a").i64(-1);
  w.key("b").begin_array().u64(1).null().begin_object().end_object().begin_array().end_array().end_array();
  w.key("c").opt_string(std::nullopt);
  w.key("d").boolean(true);
  w.end_object();
  EXPECT_EQ(w.text(), R"({"a":-1,"b":[1,null,{},[]],"c":null,"d":true})");
}

// 5.0 and 1e3 stay Float and are not offered as integers, although they are whole.
// 9223372036854775808 is 2^63, one too large for i64. 18446744073709551616 is 2^64, too large for
// u64 as well, and becomes a Float.
TEST(StrictJson, KeepsNumberKindsThatALenientReaderMerges) {
  auto v = parse_strict_json(
      R"([5, 5.0, -5, 1e3, 18446744073709551615, 9223372036854775808, 18446744073709551616])");
  ASSERT_TRUE(v);
  const auto& a = *v->as_array();
  EXPECT_EQ(a[0].as_i64(), 5);
  EXPECT_EQ(a[1].kind(), StrictJson::Kind::Float);
  EXPECT_FALSE(a[1].as_i64());
  EXPECT_EQ(a[2].as_i64(), -5);
  EXPECT_FALSE(a[2].as_u64());
  EXPECT_EQ(a[3].kind(), StrictJson::Kind::Float);
  EXPECT_EQ(a[4].as_u64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(a[4].as_i64());
  EXPECT_FALSE(a[5].as_i64());
  EXPECT_EQ(a[6].kind(), StrictJson::Kind::Float);
}

// An object is a sequence of members, not a map, so both "b" entries survive at positions 0 and 2.
// JsonFields needs this to notice a repeated field.
TEST(StrictJson, KeepsDuplicateMembersInTextOrder) {
  auto v = parse_strict_json(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v);
  const auto& o = *v->as_object();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].key, "b");
  EXPECT_EQ(o[2].value.as_i64(), 3);
}

// Beside trailing text, a byte order mark, comments and raw invalid UTF-8 are refused. 1e999 is
// refused because it exceeds a double, whereas an integer that is merely too large for u64 is kept
// as a Float.
TEST(StrictJson, RejectsWhatIsNotExactlyOneValue) {
  for (const char* bad : {"", " ", "{} x", "{}{}", "{\"a\":1,}", "[1,]", "\xEF\xBB\xBF{}", "{'a':1}", "nul",
                          "\"\xff\"", "{\"a\":1e999}", "/*c*/{}", "{} //"}) {
    EXPECT_FALSE(parse_strict_json(bad)) << bad;
  }
  EXPECT_TRUE(parse_strict_json(" \t\r\n{ \"a\" : [ 1 , 2 ] } \n"));
}

// The underlying parser treats a NUL byte as the end of its input.
TEST(StrictJson, ANulByteDoesNotEndTheTextEarly) {
  using namespace std::string_literals;
  for (const std::string& bad : {"{}\0x"s, "[1]\0"s, "{\"a\":\"b\0\"}"s, "\0"s})
    EXPECT_FALSE(parse_strict_json(bad)) << bad.size();
  auto escaped = parse_strict_json(R"(["a\u0000b"])");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(*(*escaped->as_array())[0].as_string(), "a\0b"s);
}

// Without the cap a parser that recurses per level could exhaust the stack on such input. The cap
// itself is still accepted; one level more is not.
TEST(StrictJson, NestingBeyondTheCapIsRejectedNotRecursedInto) {
  std::string deep(100000, '[');
  EXPECT_FALSE(parse_strict_json(deep + std::string(100000, ']')));
  std::string ok(kStrictJsonMaxDepth, '[');
  EXPECT_TRUE(parse_strict_json(ok + std::string(kStrictJsonMaxDepth, ']')));
  std::string over(kStrictJsonMaxDepth + 1, '[');
  EXPECT_FALSE(parse_strict_json(over + std::string(kStrictJsonMaxDepth + 1, ']')));
}

// A repeat counts only for the field that is asked for: two "n" members fail the read, while two
// "other" members don't disturb it. Nothing is converted, so 5.0 and "5" both fail as integers.
TEST(JsonFields, TypedGettersRejectWrongTypesRangesAndRepeats) {
  struct Case {
    const char* json;
    bool ok;
  } cases[] = {
      {R"({"n":5})", true},
      {R"({"n":5.0})", false},
      {R"({"n":"5"})", false},
      {R"({"n":null})", false},
      {R"({"n":true})", false},
      {R"({"n":9223372036854775808})", false},
      {R"({"n":-9223372036854775808})", true},
      {R"({})", false},
      {R"({"n":1,"n":1})", false},
      {R"({"n":1,"other":{"x":[{"y":null}]},"other":2})", true},
  };
  for (const auto& c : cases) {
    auto obj = parse_strict_json_object(c.json);
    ASSERT_TRUE(obj) << c.json;
    JsonFields f(*obj);
    f.req_i64("n");
    EXPECT_EQ(f.ok(), c.ok) << c.json;
  }
}

TEST(JsonFields, UnsignedRangesAreEnforced) {
  auto obj = parse_strict_json_object(R"({"a":4294967295,"b":4294967296,"c":-1,"d":18446744073709551615})");
  ASSERT_TRUE(obj);
  {
    JsonFields f(*obj);
    EXPECT_EQ(f.req_u32("a"), 4294967295u);
    EXPECT_EQ(f.req_u64("d"), 18446744073709551615ull);
    EXPECT_TRUE(f.ok());
  }
  // Each key gets a fresh JsonFields, so the failure on "b" can't stand in for the one expected on
  // "c".
  for (const char* key : {"b", "c"}) {
    JsonFields f(*obj);
    f.req_u32(key);
    EXPECT_FALSE(f.ok()) << key;
  }
  JsonFields f(*obj);
  f.req_u64("c");
  EXPECT_FALSE(f.ok());
}

// Null and a missing member both give nullopt and leave ok() true. A present value of another type
// is still an error, as the number in "n" shows.
TEST(JsonFields, OptionalGettersTakeMissingAndNullAsNoneButStillCheckTypes) {
  auto obj = parse_strict_json_object(R"({"a":null,"s":"x","n":1})");
  ASSERT_TRUE(obj);
  JsonFields f(*obj);
  EXPECT_EQ(f.opt_string("a"), std::nullopt);
  EXPECT_EQ(f.opt_string("missing"), std::nullopt);
  EXPECT_EQ(f.opt_string("s"), "x");
  EXPECT_TRUE(f.ok());
  f.opt_string("n");
  EXPECT_FALSE(f.ok());
}

// Unlike the strict parser, this one replaces an invalid byte with U+FFFD and lets the last of two
// equal members win. Trailing text and raw NUL bytes are still refused.
TEST(ReplyJson, DeepNestingIsRefusedAndInvalidUtf8IsRepaired) {
  std::string deep(200000, '[');
  EXPECT_FALSE(parse_reply_json(deep + std::string(200000, ']')));
  auto v = parse_reply_json("{\"text\":\"a\xff\"}");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["text"].get<std::string>(), "a\uFFFD");
  EXPECT_FALSE(parse_reply_json("{} trailing"));
  using namespace std::string_literals;
  EXPECT_FALSE(parse_reply_json("{}\0trailing"s));
  // Holds an invalid byte and a NUL together, so repairing the UTF-8 must not let the text after
  // the NUL go unnoticed.
  EXPECT_FALSE(parse_reply_json("{\"a\":\"\xff\"}\0x"s));
  EXPECT_FALSE(parse_reply_json(""));
  auto dup = parse_reply_json(R"({"a":1,"a":2})");
  ASSERT_TRUE(dup);
  EXPECT_EQ((*dup)["a"], 2);
}

// Containers and scalars count as one value each, keys don't. "[1,{},[],4]" has the outer array
// and four elements, which makes 5, and the first object has two objects, 1 and "d", which makes
// 4.
TEST(ReplyJson, MoreValuesThanTheCapAreRefusedWithTheirReason) {
  EXPECT_TRUE(parse_reply_json("[1,{},[],4]", kReplyJsonMaxDepth, 5));
  EXPECT_TRUE(parse_reply_json(R"({"a":{"b":1},"c":"d"})", kReplyJsonMaxDepth, 4));
  EXPECT_FALSE(parse_reply_json("[1,{},[],4,5]", kReplyJsonMaxDepth, 5));
  EXPECT_FALSE(parse_reply_json(R"({"a":{"b":1},"c":"d","e":null})", kReplyJsonMaxDepth, 4));

  // Millions of empty objects fit a ten-mebibyte body.
  auto empties = [](std::size_t n) {
    std::string text = "{\"result\":{\"items\":[";
    for (std::size_t i = 0; i < n; ++i) text += i == 0 ? "{}" : ",{}";
    return text + "]}}";
  };
  // The wrapper itself holds three values, the root, "result" and the "items" array, so the cap
  // less 3 empty objects fills it exactly.
  EXPECT_TRUE(parse_reply_json(empties(kReplyJsonMaxValues - 3)));
  EXPECT_FALSE(parse_reply_json(empties(kReplyJsonMaxValues - 2)));
  // At three bytes per item this is about 10.2 million bytes, just below ten mebibytes, so the
  // number of values is what refuses it.
  auto refused = parse_json_reply(empties(3'400'000));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "more than 500000 values");
  EXPECT_EQ(parse_json_reply(std::string(300, '[') + std::string(300, ']')).error(),
            "nesting deeper than 256");
}

}  // namespace
}  // namespace qov
