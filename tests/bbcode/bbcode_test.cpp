/*
 * Checks how bracket markup turns into styled runs and into plain text. Tables of named cases feed
 * three parameterised suites: one compares the plain text, one the exact runs with their styles,
 * one the replacement of ill-formed UTF-8. Then the helpers for closer search, link filtering and
 * run merging are tested alone. The rest compares the parser with a reference parser and the
 * closer index with the linear search on random inputs, and ends with openers repeated 100000
 * times. The tests share only constants and helper functions, so they can run in any order.
 */
#include "bbcode/bbcode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bbcode/closing_tag_index.hpp"
#include "markup_printing.hpp"
#include "reference_markup.hpp"
#include "util/utf8.hpp"

namespace qov {
namespace {

// Reserving the full size avoids regrowth, which matters for the 100000-fold inputs near the end.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Drops the styles and run boundaries, so that runs can be compared with plain text.
std::string join_texts(const std::vector<MarkupSpan>& spans) {
  std::string out;
  for (const MarkupSpan& s : spans) out += s.text;
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Plain text: what every screen and notification shows.

struct PlainCase {
  // Becomes the suffix of the test name, so it may hold only letters, digits and underscores and
  // must be unique in its table.
  const char* name;
  std::string input;
  std::string expected;
};

// The look-ahead limit is pinned from both sides: B plus 38 blanks is 39 characters and is read, B
// plus 39 is 40 and stays text. Characters count, not bytes: B= plus 37 é is 39 characters in 76
// bytes and is still read. [/B] vanishes even where its opener stayed literal, so the expected
// text of such cases keeps the opener and loses the closer. An opener needs an exact closer ahead:
// in [B]a[/B=1]b the closer is hidden but does not count, which gives [B]ab.
std::vector<PlainCase> plain_cases() {
  return {
      {"empty_text_gives_empty_text", "", ""},
      {"text_without_markup_is_unchanged", "Привет, мир! 1 < 2 = true", "Привет, мир! 1 < 2 = true"},
      {"unknown_tag_stays", "a [1] b", "a [1] b"},
      {"empty_brackets_stay", "a [] b", "a [] b"},
      {"lone_open_bracket_stays", "a [ b", "a [ b"},
      {"lone_close_bracket_stays", "a ] b", "a ] b"},
      {"open_bracket_at_end_stays", "x[", "x["},
      {"unclosed_bold_stays_literal", "[B]bold", "[B]bold"},
      {"names_are_case_insensitive", "[b]x[/B]", "x"},
      {"name_is_trimmed", "[ b ]x[/b]", "x"},
      {"name_is_trimmed_of_unicode_space", "[\u00A0B\u3000]x[/B]", "x"},
      {"bracket_inside_lookahead_restarts_at_it", "[[B]x[/B]", "[x"},
      {"line_feed_ends_the_lookahead", "x[\n]", "x[\n]"},
      {"line_feed_inside_tag_keeps_it_literal", "[B\n]x[/B]", "[B\n]x"},
      {"tag_of_39_characters_is_read", "[B" + std::string(38, ' ') + "]x[/B]", "x"},
      {"tag_of_40_characters_stays_text", "[B" + std::string(39, ' ') + "]x[/B]",
       "[B" + std::string(39, ' ') + "]x"},
      {"lookahead_counts_characters_not_bytes", "[B=" + repeat("é", 37) + "]x[/B]", "x"},
      {"lookahead_of_40_multibyte_characters_stays_text", "[B=" + repeat("é", 38) + "]x[/B]",
       "[B=" + repeat("é", 38) + "]x"},
      {"list_items_become_bullets_on_own_lines", "[LIST][*]a[*]b[/LIST]", "• a\n• b"},
      {"bullet_after_text_starts_a_new_line", "text[*]item", "text\n• item"},
      {"bullet_after_line_feed_adds_no_second_one", "line\n[*]item", "line\n• item"},
      {"bullet_after_br_adds_no_second_line_feed", "a[BR][*]b", "a\n• b"},
      {"bullet_at_start_has_no_line_feed", "[*]a", "• a"},
      {"empty_bullets_each_get_a_line", "[*][*]", "• \n• "},
      {"bullet_inside_code_stays_literal", "[CODE][*]x[/CODE]", "[*]x"},
      {"list_tag_with_value_disappears", "[LIST=1]x[/LIST]", "x"},
      {"br_becomes_line_feed", "a[BR]b[br]c[BR=x]d", "a\nb\nc\nd"},
      {"br_closer_stays_text", "a[/BR]b", "a[/BR]b"},
      {"img_closer_alone_stays_text", "[/IMG]", "[/IMG]"},
      {"empty_closer_stays_text", "[/]", "[/]"},
      {"closer_with_inner_blank_stays_text", "[/ B]", "[/ B]"},
      {"repeated_slashes_still_close", "[B]a[//B]b[/B]", "ab"},
      {"closer_with_value_pops_but_is_no_closer_for_search", "[B]a[/B=1]b", "[B]ab"},
      {"other_closer_does_not_open_a_style", "[B]a[/I]b", "[B]ab"},
      {"spaced_closer_does_not_count_for_opener", "[B]x[ /B]", "[B]x"},
      {"long_unknown_name_stays", "[QUOTE]x[/QUOTE]", "[QUOTE]x[/QUOTE]"},
      {"name_before_equals_is_used", "[B =x]y[/B]", "y"},
      {"link_shows_its_text", "[URL=https://e.example/p]site[/URL]", "site"},
      {"link_inner_markup_stays_literal", "[URL]http://a/[B]x[/B][/URL]", "http://a/[B]x[/B]"},
      {"unclosed_link_stays_literal", "[URL=http://a]site", "[URL=http://a]site"},
      {"unclosed_link_does_not_hide_later_markup", "[URL]a[B]b[/B]", "[URL]ab"},
      {"rejected_scheme_keeps_the_text", "[URL]ftp://x[/URL]", "ftp://x"},
      {"mention_shows_the_name", "[USER=12]Ann[/USER]", "Ann"},
      {"mention_with_bad_id_still_shows_the_name", "[USER=abc]Ann[/USER]", "Ann"},
      {"code_keeps_markup_literal", "[CODE][B]x[/B][/CODE]", "[B]x[/B]"},
      {"inline_code_keeps_markup_literal", "a [ICODE][I]b[/ICODE] c", "a [I]b c"},
      {"code_needs_its_own_closer", "[CODE]a[/ICODE]", "[CODE]a"},
      {"image_shows_its_address", "[IMG]https://e.example/a.png[/IMG]", "https://e.example/a.png"},
      {"coloured_text_shows_plain", "[COLOR=#12ab34]x[/COLOR]", "x"},
      {"unclosed_colour_stays_literal", "[COLOR=#12ab34]x", "[COLOR=#12ab34]x"},
      {"bad_colour_still_hides_the_tag", "[COLOR=red]x[/COLOR]", "x"},
      {"empty_inner_text_gives_nothing", "[URL=http://a][/URL][USER=1][/USER][CODE][/CODE]", ""},
      {"cyrillic_around_tags_is_kept", "Привет [B]мир[/B]!", "Привет мир!"},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlainCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PlainCase& c, std::ostream* os) {
  *os << c.name;
}

// The empty fixture only ties a parameter type to a suite name. Each table has its own, because a
// suite runs its test bodies on every value instantiated for it.
class MarkupPlainText : public ::testing::TestWithParam<PlainCase> {};

TEST_P(MarkupPlainText, gives_the_shown_text) {
  const PlainCase& c = GetParam();
  EXPECT_EQ(escape_for_test_output(bbcode_to_plain_text(c.input)), escape_for_test_output(c.expected));
  // The two entry points are also held against each other: the texts of the runs, joined in order,
  // must equal the plain text, so a rule changed in one of them alone fails here.
  EXPECT_EQ(join_texts(parse_markup_spans(c.input)), bbcode_to_plain_text(c.input));
}

// ValuesIn copies the table, so the temporary vector need not outlive this expression.
INSTANTIATE_TEST_SUITE_P(Cases, MarkupPlainText, ::testing::ValuesIn(plain_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Styles of the runs.

struct SpanCase {
  const char* name;
  std::string input;
  std::vector<MarkupSpan> expected;
};

MarkupSpan plain(std::string text) {
  return {MarkupStyle{}, std::move(text)};
}
// Takes the text first, while MarkupSpan is initialised with the style first; both are moved into
// place.
MarkupSpan styled(std::string text, MarkupStyle style) {
  return {std::move(style), std::move(text)};
}
// Builds expected styles field by field: Style().bold().link("http://a").
struct Style {
  // The setters below all change this one object and return it through the comma operator, so
  // calls add up: Style().bold().italic() has both flags set.
  MarkupStyle s;
  Style& bold() { return s.bold = true, *this; }
  Style& italic() { return s.italic = true, *this; }
  Style& underline() { return s.underline = true, *this; }
  Style& strike() { return s.strike = true, *this; }
  Style& code() { return s.is_code = true, *this; }
  Style& color(std::string c) { return s.color = std::move(c), *this; }
  Style& link(std::string url) { return s.link = std::move(url), *this; }
  Style& mention(std::int64_t id) { return s.mention_id = id, *this; }
  // Copies the style out while the temporary builder still lives. The setters return a reference
  // to that temporary, so a chain must be converted within its own expression and not be kept as a
  // reference.
  operator MarkupStyle() const { return s; }
};

MarkupStyle linked(std::string url) {
  return Style().link(std::move(url));
}
MarkupStyle mention(std::int64_t id) {
  return Style().mention(id);
}
MarkupStyle coloured(std::string c) {
  return Style().color(std::move(c));
}

const MarkupStyle kBold = Style().bold();
const MarkupStyle kCode = Style().code();

// Closers pop the top style whatever they name, so levels must balance. In [B]a[B]b[/B]c both
// openers find the same closer and push bold; the closer pops one level and c is still bold. A
// rejected colour also takes a level, which inherits the outer one: in
// [COLOR=#123456]a[COLOR=bad]b[/COLOR]c the first closer ends only the bad level, so c keeps
// #123456. Mention ids cover the whole signed 64-bit range; 9223372036854775808 is one past the
// maximum and gives plain text instead of a wrapped id.
std::vector<SpanCase> span_cases() {
  return {
      {"empty_text_gives_no_spans", "", {}},
      {"plain_text_is_one_span", "just text, no tags", {plain("just text, no tags")}},
      {"equal_runs_are_merged", "a[LIST]b[B]c[/B][B]d[/B]", {plain("ab"), styled("cd", kBold)}},
      {"lower_case_tags_style", "[b]x[/B]", {styled("x", kBold)}},
      {"blank_padded_name_still_styles", "[ b ]x[/b]", {styled("x", kBold)}},
      {"every_flag_is_set_by_its_letter",
       "[I]i[/I][U]u[/U][S]s[/S]",
       {styled("i", Style().italic()), styled("u", Style().underline()), styled("s", Style().strike())}},
      {"nested_flags_combine",
       "[B][I]x[/I]y[/B]z",
       {styled("x", Style().bold().italic()), styled("y", kBold), plain("z")}},
      {"closer_pops_the_top_whatever_it_names", "[B]a[/I]b[/B]", {styled("a", kBold), plain("b")}},
      {"list_closer_pops_a_style", "[B]a[/LIST]b[/B]", {styled("a", kBold), plain("b")}},
      {"closer_without_style_is_harmless", "[/B]x[/COLOR]", {plain("x")}},
      {"two_openers_sharing_one_closer_stay_bold", "[B]a[B]b[/B]c", {styled("abc", kBold)}},
      {"bullet_inherits_the_open_style", "[B]x[*]y[/B]", {styled("x\n• y", kBold)}},
      {"link_from_the_tag_value",
       "[URL=https://e.example]site[/URL]",
       {styled("site", linked("https://e.example"))}},
      {"link_value_is_trimmed_and_keeps_case",
       "[URL=  HTTPS://E.example/A\u00A0]s[/URL]",
       {styled("s", linked("HTTPS://E.example/A"))}},
      {"link_from_the_inner_text",
       "[URL]http://a.example[/URL]",
       {styled("http://a.example", linked("http://a.example"))}},
      {"ftp_link_is_rejected", "[URL]ftp://x[/URL]", {plain("ftp://x")}},
      {"javascript_link_is_rejected", "[URL=javascript:alert(1)]x[/URL]", {plain("x")}},
      {"file_link_is_rejected", "[URL=file:///etc/passwd]x[/URL]", {plain("x")}},
      {"empty_value_rejects_without_using_inner_text",
       "[url=]http://a.example[/url]",
       {plain("http://a.example")}},
      {"link_applies_to_its_run_only",
       "[URL=http://a]x[/URL]y",
       {styled("x", linked("http://a")), plain("y")}},
      {"link_inside_bold_is_bold",
       "[B][URL=http://a]x[/URL][/B]",
       {styled("x", Style().bold().link("http://a"))}},
      {"mention_reads_the_id", "[USER=12]Ann[/USER]", {styled("Ann", mention(12))}},
      {"mention_id_is_trimmed", "[USER= 12 ]Ann[/USER]", {styled("Ann", mention(12))}},
      {"mention_accepts_plus_and_minus",
       "[USER=+7]a[/USER][USER=-3]b[/USER]",
       {styled("a", mention(7)), styled("b", mention(-3))}},
      {"mention_keeps_the_extreme_ids",
       "[USER=9223372036854775807]a[/USER][USER=-9223372036854775808]b[/USER]",
       {styled("a", mention(INT64_MAX)), styled("b", mention(INT64_MIN))}},
      {"mention_id_overflow_is_no_id", "[USER=9223372036854775808]a[/USER]", {plain("a")}},
      {"mention_letters_are_no_id", "[USER=abc]Ann[/USER]", {plain("Ann")}},
      {"mention_without_value_is_no_id", "[USER]Ann[/USER]", {plain("Ann")}},
      {"mention_sign_alone_is_no_id", "[USER=+]a[/USER][USER=+-1]b[/USER][USER=]c[/USER]", {plain("abc")}},
      {"mention_inner_blank_is_no_id", "[USER=1 2]a[/USER]", {plain("a")}},
      {"mention_later_equals_belong_to_the_value", "[USER=12=3]a[/USER]", {plain("a")}},
      {"mention_non_ascii_digits_are_no_id", "[USER=١٢]a[/USER]", {plain("a")}},
      {"mention_markup_stays_literal", "[USER=5][B]x[/B][/USER]", {styled("[B]x[/B]", mention(5))}},
      {"code_run_is_marked", "[CODE][B]x[/B][/CODE]", {styled("[B]x[/B]", kCode)}},
      {"inline_code_run_is_marked", "a[ICODE]b[/ICODE]", {plain("a"), styled("b", kCode)}},
      {"code_applies_to_its_run_only", "[CODE]a[/CODE]b", {styled("a", kCode), plain("b")}},
      {"image_keeps_the_open_style", "[B][IMG]u[/IMG][/B]", {styled("u", kBold)}},
      {"colour_is_kept_as_written", "[COLOR=#12ab34]x[/COLOR]", {styled("x", coloured("#12ab34"))}},
      {"colour_is_trimmed", "[COLOR= #ABCDEF ]x[/COLOR]", {styled("x", coloured("#ABCDEF"))}},
      {"colour_name_is_no_colour", "[COLOR=red]x[/COLOR]", {plain("x")}},
      {"colour_with_bad_digit_is_no_colour", "[COLOR=#12AB3Z]x[/COLOR]", {plain("x")}},
      {"colour_too_long_is_no_colour", "[COLOR=#1234567]x[/COLOR]", {plain("x")}},
      {"colour_too_short_is_no_colour", "[COLOR=#12345]x[/COLOR]", {plain("x")}},
      {"colour_without_value_is_no_colour", "[COLOR]x[/COLOR]", {plain("x")}},
      {"bad_inner_colour_keeps_the_outer_one",
       "[COLOR=#123456]a[COLOR=bad]b[/COLOR]c[/COLOR]d",
       {styled("abc", coloured("#123456")), plain("d")}},
      {"inner_colour_replaces_the_outer_one",
       "[COLOR=#123456]a[COLOR=#abcdef]b[/COLOR]c[/COLOR]",
       {styled("a", coloured("#123456")), styled("b", coloured("#abcdef")),
        styled("c", coloured("#123456"))}},
  };
}

void PrintTo(const SpanCase& c, std::ostream* os) {
  *os << c.name;
}

class MarkupSpans : public ::testing::TestWithParam<SpanCase> {};

TEST_P(MarkupSpans, give_the_styled_runs) {
  const SpanCase& c = GetParam();
  // Compares whole vectors, so run boundaries count too: two neighbouring runs of equal style that
  // were not merged fail here, although their joined text would be right.
  EXPECT_EQ(parse_markup_spans(c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkupSpans, ::testing::ValuesIn(span_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Ill-formed UTF-8 from the portal or the cache.

struct BytesCase {
  const char* name;
  // May hold bytes that are not valid UTF-8, so failure messages print text through
  // escape_for_test_output.
  std::string input;
  // The joined text of the runs, with one U+FFFD for each byte that had to be replaced.
  std::string expected;
};

void PrintTo(const BytesCase& c, std::ostream* os) {
  *os << c.name;
}

class MarkupIllFormedUtf8 : public ::testing::TestWithParam<BytesCase> {};

TEST_P(MarkupIllFormedUtf8, is_replaced_and_never_reaches_the_screen) {
  const BytesCase& c = GetParam();
  const std::vector<MarkupSpan> spans = parse_markup_spans(c.input);
  // Each run is checked on its own, because joining could hide a sequence split across two runs.
  for (const MarkupSpan& s : spans) {
    EXPECT_TRUE(utf8_valid(s.text)) << escape_for_test_output(s.text);
    // The link is not part of the joined text, so it needs its own check; it is optional and may
    // be read only when set.
    if (s.style.link) {
      EXPECT_TRUE(utf8_valid(*s.style.link));
    }
  }
  EXPECT_EQ(escape_for_test_output(join_texts(spans)), escape_for_test_output(c.expected));
}

// Literals are split after a hex escape where the next character is itself a hex digit: "\xFFb"
// would be read as one longer escape. Replacement goes byte by byte, so the three bytes of a
// surrogate give three U+FFFD. The overlong slash must not decode to "/", or [/B] would appear and
// vanish from the text. In the case cut before the bracket, the lead byte 0xE2 must not swallow
// the "]"; the name is then no longer B, and the tag stays literal.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkupIllFormedUtf8,
    ::testing::Values(BytesCase{"stray_byte",
                                "a\xFF"
                                "b",
                                "a\uFFFD"
                                "b"},
                      BytesCase{"lone_continuation_byte", "\x80", "\uFFFD"},
                      BytesCase{"truncated_two_byte_sequence_at_end", "x\xC3", "x\uFFFD"},
                      BytesCase{"truncated_three_byte_sequence_replaces_each_byte",
                                "\xE2\x82"
                                "z",
                                "\uFFFD\uFFFD"
                                "z"},
                      BytesCase{"surrogate_is_replaced_byte_by_byte", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
                      BytesCase{"overlong_slash_is_no_slash",
                                "[\xC0\xAF"
                                "B]",
                                "[\uFFFD\uFFFD"
                                "B]"},
                      BytesCase{"above_unicode_range", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
                      BytesCase{"inside_a_styled_run", "[B]\xFF[/B]", "\uFFFD"},
                      BytesCase{"inside_a_tag_name", "[\xFF]", "[\uFFFD]"},
                      BytesCase{"cut_before_the_closing_bracket", "[B\xE2]x[/B]", "[B\uFFFD]x"},
                      BytesCase{"inside_a_link_run", "[URL]http://a\xFF[/URL]", "http://a\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkupIllFormedUtf8Link, replaced_bytes_reach_the_link_well_formed) {
  // Here the bad byte sits in the tag value, so it shows up only in the link and not in the run's
  // text.
  const auto spans = parse_markup_spans("[URL=http://a\xFF]x[/URL]");
  // Stops the test before spans[0] is read from a vector that might be empty.
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].style.link, std::optional<std::string>("http://a\uFFFD"));
}

// ---------------------------------------------------------------------------------------------------
// The helper operations on their own.

TEST(FindClosingTag, finds_only_the_exact_closer_at_or_after_start) {
  struct Case {
    std::string text;
    // A byte offset; it may lie past the end of the text, and then nothing is found.
    std::size_t start;
    std::string name;
    // Byte offsets of the closer's "[" and of the position just after its "]". In a[/b] they are 1
    // and 5.
    std::optional<std::pair<std::size_t, std::size_t>> expected;
  };
  // A closer must begin at or after start: in [B][/B][/B] start 3 finds {3, 7}, while start 4 is
  // already inside that closer and finds {7, 11}. Offsets are bytes, so [/б] ends at 5, because б
  // takes two. [//B] is skipped here although the parser hides it as a closer.
  const std::vector<Case> cases = {
      {"a[/b]", 0, "B", std::pair<std::size_t, std::size_t>{1, 5}},
      {"[/B]", 0, "b", std::pair<std::size_t, std::size_t>{0, 4}},
      {"[/B]", 1, "B", std::nullopt},
      {"[/B]", 0, "URL", std::nullopt},
      {"[//B][/B]", 0, "B", std::pair<std::size_t, std::size_t>{5, 9}},
      {"[/BR]", 0, "B", std::nullopt},
      {"[/B", 0, "B", std::nullopt},
      {"[ /B]", 0, "B", std::nullopt},
      {"[B][/B][/B]", 3, "B", std::pair<std::size_t, std::size_t>{3, 7}},
      {"[B][/B][/B]", 4, "B", std::pair<std::size_t, std::size_t>{7, 11}},
      {"x[/color]", 0, "COLOR", std::pair<std::size_t, std::size_t>{1, 9}},
      {"x", 5, "B", std::nullopt},
      {"[/б]", 0, "Б", std::nullopt},  // only ASCII letters fold
      {"[/б]", 0, "б", std::pair<std::size_t, std::size_t>{0, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_closing_tag(c.text, c.start, c.name), c.expected) << c.text << " from " << c.start;
  }
}

TEST(NormalizeLinkUrl, accepts_only_http_and_https_and_keeps_case) {
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"https://a.example/x", "https://a.example/x"},
      {"HTTP://A.example/B", "HTTP://A.example/B"},
      {"httpS://", "httpS://"},
      {"  http://x \u00A0\t", "http://x"},
      {"\u3000https://x\u2028", "https://x"},
      {"ftp://x", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"http:/x", std::nullopt},
      {"x http://y", std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"\xFFhttp://x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_link_url(c.input), c.expected) << escape_for_test_output(c.input);
  }
}

TEST(PushSpan, merges_only_into_an_equal_last_span_and_drops_empty_text) {
  std::vector<MarkupSpan> spans;
  // The text decides, not the style: an empty text adds no run even when the list is empty and
  // there is nothing to merge with.
  push_span(spans, "", kBold);
  EXPECT_TRUE(spans.empty());
  push_span(spans, "a", kBold);
  push_span(spans, "b", kBold);
  push_span(spans, "", MarkupStyle{});
  push_span(spans, "c", MarkupStyle{});
  // Bold again, but the last run is now the plain c, so d starts a third run and does not join ab.
  push_span(spans, "d", kBold);
  // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas in the list would split the macro's arguments.
  EXPECT_EQ(spans, (std::vector<MarkupSpan>{styled("ab", kBold), plain("c"), styled("d", kBold)}));
}

// ---------------------------------------------------------------------------------------------------
// The indexed closer search against the plain linear one.

// Inputs built from fragments that hit the rules' corners: tags and closers in both cases, values,
// look-ahead limits, line feeds, multi-byte and ill-formed bytes.
std::string random_markup(std::mt19937& rng, std::size_t max_pieces) {
  // The pieces include unfinished tags that later pieces may complete. The one with 38 blanks
  // followed by "]" has 39 characters inside, the longest tag that is read; a " " piece in between
  // makes 40, which stays text.
  static const std::vector<std::string> kPieces = {
      "[B]",
      "[/B]",
      "[b]",
      "[/b]",
      "[I]",
      "[/I]",
      "[S]",
      "[/S]",
      "[U]",
      "[/u]",
      "[URL=http://a]",
      "[URL=https://B.x ]",
      "[url=]",
      "[URL=ftp://c]",
      "[URL]",
      "[/URL]",
      "[/url]",
      "http://q",
      "[USER=12]",
      "[USER=x]",
      "[USER= -4 ]",
      "[USER]",
      "[/USER]",
      "[CODE]",
      "[/CODE]",
      "[ICODE]",
      "[/ICODE]",
      "[IMG]",
      "[/IMG]",
      "[COLOR=#12ab34]",
      "[COLOR=red]",
      "[COLOR]",
      "[/COLOR]",
      "[LIST]",
      "[/LIST]",
      "[*]",
      "[BR]",
      "[/BR]",
      "[//b]",
      "[ b ]",
      "[/ b]",
      "[B=1]",
      "[/B=1]",
      "[]",
      "[/]",
      "[",
      "]",
      "=",
      "/",
      "\n",
      "a",
      "bc",
      " ",
      "é",
      "•",
      "Ж",
      "\xFF",
      "\xE2\x82",
      "[QUOTE]",
      "[B" + std::string(37, ' '),
      "[B" + std::string(38, ' '),
      std::string(30, 'x'),
  };
  // Both bounds are inclusive, so the empty input is drawn too, and the index range below has to
  // end at size() - 1.
  std::uniform_int_distribution<std::size_t> count(0, max_pieces);
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::string out;
  const std::size_t n = count(rng);
  for (std::size_t i = 0; i < n; ++i) out += kPieces[pick(rng)];
  return out;
}

TEST(MarkupReaderDifferential, indexed_closer_search_matches_quadratic_reference) {
  // The fixed seed repeats the same inputs on each run with the same standard library. The
  // distributions may differ between libraries, so the printed input, not the round number,
  // identifies a failure.
  std::mt19937 rng(20260417);
  for (int round = 0; round < 20000; ++round) {
    // 24 pieces of at most 40 bytes keep an input within 960 bytes, which a quadratic reference
    // can handle for 20000 rounds.
    const std::string input = random_markup(rng, 24);
    const auto fast = parse_markup_spans(input);
    const auto reference = testing::reference_parse_markup_spans(input);
    ASSERT_EQ(fast, reference) << "input: " << escape_for_test_output(input);
    // Reuses the reference runs, so the plain text is checked against an independent result and
    // not only against the parser under test.
    ASSERT_EQ(bbcode_to_plain_text(input), join_texts(reference))
        << "input: " << escape_for_test_output(input);
  }
}

TEST(MarkupReaderDifferential, random_bytes_match_quadratic_reference) {
  // Single bytes reach malformed shapes that whole fragments cannot. The two bytes of é are drawn
  // separately, so they meet as a valid character only by chance and are otherwise ill-formed, as
  // 0xFF always is.
  static constexpr std::string_view kAlphabet = "[]/=*#bBiIsSuUrRlLeEcCoOdDmMgGtT \n1-+\xC3\xA9\xFF";
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> length(0, 60);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    const std::size_t n = length(rng);
    for (std::size_t i = 0; i < n; ++i) input += kAlphabet[pick(rng)];
    ASSERT_EQ(parse_markup_spans(input), testing::reference_parse_markup_spans(input))
        << "input: " << escape_for_test_output(input);
  }
}

TEST(ClosingTagIndex, answers_like_linear_search_in_any_query_order) {
  using bbcode_detail::CloserName;
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    const std::string text = random_markup(rng, 40);
    // Covers offsets 0 to size() + 1, so queries at the end of the text and one past it are
    // compared as well.
    std::vector<std::size_t> order(text.size() + 2);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The first pass asks in ascending order, the second in shuffled order, so an index that
    // relied on offsets only moving forward would fail the second.
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) std::shuffle(order.begin(), order.end(), rng);
      // A new index for each pass, so that nothing kept from the ascending queries can help the
      // shuffled ones.
      bbcode_detail::ClosingTagIndex index(text);
      for (const std::size_t from : order) {
        // Relies on the CloserName values running from 0 without gaps, with Count after the last
        // real name.
        for (std::size_t k = 0; k < static_cast<std::size_t>(CloserName::Count); ++k) {
          const auto name = static_cast<CloserName>(k);
          // The linear search serves as the expected answer; its own results are fixed by the
          // hand-written cases of the FindClosingTag test.
          ASSERT_EQ(index.find(name, from),
                    find_closing_tag(text, from, bbcode_detail::closer_name_text(name)))
              << "text: " << escape_for_test_output(text) << " from " << from << " name "
              << bbcode_detail::closer_name_text(name);
        }
      }
    }
  }
}

// A hostile message: a long run of openers whose closers never come, or all share one closer.
TEST(MarkupReaderHostileInput, long_run_of_unclosed_openers_stays_literal) {
  // One opener for each kind of handling: flag, link, colour, mention and code. If each opener
  // scanned to the end for its closer, 100000 times [B] would cost about 100000 * 150000 = 15
  // billion byte steps, so a return to linear search shows as a very long run.
  for (const std::string_view opener : {"[B]", "[URL]", "[COLOR=#000000]", "[USER=1]", "[CODE]"}) {
    const std::string input = repeat(opener, 100000);
    const auto spans = parse_markup_spans(input);
    // Literal openers are plain text of equal style, so they must all merge into one run.
    ASSERT_EQ(spans.size(), 1u) << opener;
    EXPECT_EQ(spans[0], plain(input)) << opener;
  }
}

TEST(MarkupReaderHostileInput, many_openers_sharing_one_closer_keep_the_style) {
  // Each opener finds the one closer and pushes a bold level. The closer pops a single level,
  // 99999 remain, and so y is still bold and merges with x.
  const std::string input = repeat("[B]", 100000) + "x[/B]y";
  EXPECT_EQ(parse_markup_spans(input), (std::vector<MarkupSpan>{styled("xy", kBold)}));
}

}  // namespace
}  // namespace qov
