/*
 * Checks how command-line arguments and one environment variable become window placement choices.
 * option_value and has_flag pick raw text out of the argument list, monitor_selector_source
 * decides between the option and the variable, and the two parse functions turn the text into a
 * point or a monitor number. Text that does not parse gives nullopt and no message, so a caller
 * can move on to its next source.
 */
#include "config/options.hpp"

#include <gtest/gtest.h>

#include "util/env.hpp"

namespace qov {
namespace {

using Args = std::vector<std::string>;

MapEnv env_with(std::string name, std::string value) {
  MapEnv env;
  env.set(std::move(name), std::move(value));
  return env;
}

TEST(OptionValue, takes_the_next_argument_or_the_text_after_equals_first_match_wins) {
  struct Case {
    Args args;
    const char* name;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{}, "--marker", std::nullopt},
      {{"--marker", "a.txt"}, "--marker", "a.txt"},
      {{"--marker=a.txt"}, "--marker", "a.txt"},
      {{"--marker="}, "--marker", ""},
      {{"--marker=a", "--marker=b"}, "--marker", "a"},
      {{"--marker", "a", "--marker", "b"}, "--marker", "a"},
      // a name as the last argument does not match; the walk goes on past it
      {{"--marker"}, "--marker", std::nullopt},
      // the value is taken whatever it is, another option included
      {{"--pos", "--monitor", "2"}, "--pos", "--monitor"},
      {{"--pos", "--monitor", "2"}, "--monitor", "2"},
      // values are not trimmed; a longer name sharing the prefix is not the option
      {{"--marker= x "}, "--marker", " x "},
      {{"--markers=x"}, "--marker", std::nullopt},
      {{"x", "--open-dialog", "chat42"}, "--open-dialog", "chat42"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(option_value(c.args, c.name), c.expected)
        << c.name << " in " << ::testing::PrintToString(c.args);
  }
}

// The comparison covers the whole argument, so neither a value after an equals sign nor a longer
// name counts as the flag.
TEST(HasFlag, matches_whole_arguments_only) {
  EXPECT_TRUE(has_flag(Args{"x", "--list-monitors"}, "--list-monitors"));
  EXPECT_FALSE(has_flag(Args{"--list-monitors=1"}, "--list-monitors"));
  EXPECT_FALSE(has_flag(Args{"--lock-dialogs"}, "--lock-dialog"));
  EXPECT_FALSE(has_flag(Args{}, "--open-info"));
}

// Both numbers must fit 32 bits signed: 2147483647 passes and 2147483648 does not. Blanks around a
// number are trimmed, the no-break and ideographic spaces included, but not inside one. Anything
// after a second comma is ignored, so 10,-20,30 reads as 10,-20.
TEST(ParsePositionArg, accepts_two_signed_numbers_with_blanks_rejects_the_rest) {
  using P = std::optional<ScreenPoint>;
  const std::pair<const char*, P> cases[] = {
      {" 10 , -20 ", ScreenPoint{10, -20}},
      {"10,-20,30", ScreenPoint{10, -20}},
      {"+5,+6", ScreenPoint{5, 6}},
      {"\u00a010,\u300020", ScreenPoint{10, 20}},
      {"-2147483648,2147483647", ScreenPoint{INT32_MIN, INT32_MAX}},
      {"2147483648,0", std::nullopt},
      {"0,2147483648", std::nullopt},
      {"99999999999999999999999,0", std::nullopt},
      {"10", std::nullopt},
      {"", std::nullopt},
      {",", std::nullopt},
      {"10,", std::nullopt},
      {",10", std::nullopt},
      {"1 0,2", std::nullopt},
      {"0x10,2", std::nullopt},
      {"+,2", std::nullopt},
      {"--monitor", std::nullopt},
      {"1,\xff", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_position_arg(text), expected) << text;
}

// Blankness only decides whether the variable counts; the text itself comes back untrimmed, as " 2
// " shows. A value that is not UTF-8 is treated as unset.
TEST(MonitorSelectorSource, given_option_wins_even_blank_env_only_when_not_blank) {
  MapEnv env = env_with("QOV_MONITOR", " 2 ");
  EXPECT_EQ(monitor_selector_source(std::string("1"), env), "1");
  EXPECT_EQ(monitor_selector_source(std::string("  "), env), "  ");
  EXPECT_EQ(monitor_selector_source(std::nullopt, env), " 2 ");
  EXPECT_EQ(monitor_selector_source(std::nullopt, env_with("QOV_MONITOR", " \t")), std::nullopt);
  EXPECT_EQ(monitor_selector_source(std::nullopt, env_with("QOV_MONITOR", "\xff")), std::nullopt);
  EXPECT_EQ(monitor_selector_source(std::nullopt, MapEnv()), std::nullopt);
}

// Words ignore case and surrounding blanks and are looked up in the list. Numbers are not compared
// with it: 7 is accepted with two monitors, and 0 is refused because counting starts at 1.
// 18446744073709551616 is 2 to the 64th, one more than 64 bits can hold.
TEST(ParseMonitorSelector, words_numbers_and_rejections) {
  // Two side by side, the primary on the right: monitor 1 is the left, secondary one.
  const std::vector<MonitorInfo> two{{-1920, 0, 0, 1080, false}, {0, 0, 2560, 1440, true}};
  const std::vector<MonitorInfo> one{{0, 0, 1920, 1080, true}};
  using N = std::optional<MonitorNumber>;
  const std::pair<const char*, N> cases[] = {
      {"primary", 2},
      {"  PrImArY\t", 2},
      {"main", 2},
      {"first", 2},
      {"auto", 1},
      {"second", 1},
      {"SECONDARY", 1},
      {"+2", 2},
      {"7", 7},
      {"0", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"2x", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"prim ary", std::nullopt},
      {"\xff", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_monitor_selector(text, two), expected) << text;
  // With a single primary monitor there is no secondary one to choose.
  EXPECT_EQ(parse_monitor_selector("auto", one), std::nullopt);
  EXPECT_EQ(parse_monitor_selector("primary", one), 1u);
  // An empty list still gives 1 for the primary.
  EXPECT_EQ(parse_monitor_selector("primary", std::vector<MonitorInfo>{}), 1u);
}

}  // namespace
}  // namespace qov
