/*
 * Checks the helpers that shorten text, read colours, build initials and label times. Labels that
 * follow the local calendar depend on the TZ variable of the process, so those tests hold a
 * LocalZone from their first line. Local instants are built by local_ms under the same zone, so it
 * must be called while that object lives.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "util/text_time.hpp"

using namespace qov;

namespace {

// POSIX TZ rules need no zone database: Central European time with its summer time.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// Switches the process to another time zone for the life of the object, then restores the former
// value or its absence. The C library keeps zone data of its own, so tzset follows each change. TZ
// belongs to the whole process, so other threads must not convert local times meanwhile.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    // The value is copied because setenv may invalidate the pointer from getenv. The flag tells an
    // unset variable from an empty one.
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~LocalZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

std::int64_t local_ms(int y, int mon, int d, int h, int min) {
  std::tm tm{};
  tm.tm_year = y - 1900, tm.tm_mon = mon - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = min;
  // Lets mktime work out whether summer time applies; a fixed 0 would put summer instants an hour
  // late.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

}  // namespace

// The ellipsis counts towards the limit: six letters cut to 5 keep four. Cyrillic letters take two
// bytes each, so counting bytes would cut sooner.
TEST(TextHelpers, truncate_counts_characters_and_appends_one_ellipsis) {
  EXPECT_EQ(truncate_with_ellipsis("Привет", 5), "Прив…");
  EXPECT_EQ(truncate_with_ellipsis("Привет", 6), "Привет");
  EXPECT_EQ(truncate_with_ellipsis("", 1), "");
  EXPECT_EQ(truncate_with_ellipsis("ab", 1), "…");
  EXPECT_EQ(truncate_with_ellipsis("a\nbcdef", 4), "a\nb…");
}

TEST(TextHelpers, hex_color_table) {
  EXPECT_EQ(parse_hex_color(" #FFa500 "), (Rgb{255, 165, 0}));
  EXPECT_EQ(parse_hex_color("ffa500"), (Rgb{255, 165, 0}));
  EXPECT_EQ(parse_hex_color("##ffa500"), (Rgb{255, 165, 0}));
  EXPECT_EQ(parse_hex_color("\u00A0#000000\u3000"), (Rgb{0, 0, 0}));
  // The last entry has six bytes after the '#', so its length alone does not rule it out.
  for (const char* bad : {"#fff", "#ffa5000", "#ffa50g", "# ffa500", "", "#", "#ffa50\xD0"})
    EXPECT_EQ(parse_hex_color(bad), std::nullopt) << bad;
}

TEST(TextHelpers, initials_table) {
  struct Case {
    const char* name;
    const char* initials;
  };
  // Words without a letter or number are skipped, and "?" stands for a name that has none.
  // Upper-casing may fill both places at once: "ß x" gives "SS" and its x is left out.
  const Case cases[] = {
      {"анна петрова", "АП"}, {"  ivan  ", "I"}, {"Иван Петрович Сидоров", "ИП"},
      {"-- 42", "4"},         {"", "?"},         {"ßa", "SS"},
      {"ß x", "SS"},          {". , -", "?"},    {"\u00A0мария\u2003ким", "МК"},
      {"\xFF\xFE", "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_initials(c.name), c.initials) << c.name;
}

TEST(TextHelpers, initials_stop_when_one_mapping_yields_three_characters) {
  // 'ΐ' upper-cases to three code points; the result must end there instead of looping.
  EXPECT_EQ(name_initials("ΐ βήτα γάμμα"), "\u0399\u0308\u0301");
}

TEST(TimeLabels, chat_list_label_by_local_calendar_day) {
  LocalZone zone(kBerlin);
  // Half past midnight separates calendar days from elapsed time: 23:50 is only 40 minutes back,
  // yet already yesterday.
  std::int64_t now = local_ms(2026, 6, 15, 0, 30);
  EXPECT_EQ(format_chat_time_label(local_ms(2026, 6, 15, 0, 5), now), "00:05");
  EXPECT_EQ(format_chat_time_label(local_ms(2026, 6, 14, 23, 50), now), "вчера");
  EXPECT_EQ(format_chat_time_label(local_ms(2026, 6, 13, 12, 0), now), "13.06");
  EXPECT_EQ(format_chat_time_label(local_ms(2025, 6, 13, 12, 0), now), "13.06.25");
  EXPECT_EQ(format_chat_time_label(local_ms(2026, 6, 16, 9, 0), now), "16.06");  // clock skew
  EXPECT_EQ(format_chat_time_label(0, now), "");
  EXPECT_EQ(format_chat_time_label(-5, now), "");
}

TEST(TimeLabels, yesterday_across_the_year_boundary) {
  LocalZone zone(kBerlin);
  std::int64_t now = local_ms(2027, 1, 1, 0, 1);
  // Yesterday is decided before the year is compared, so two minutes across New Year do not bring
  // up a date.
  EXPECT_EQ(format_chat_time_label(local_ms(2026, 12, 31, 23, 59), now), "вчера");
  EXPECT_EQ(format_date(local_ms(2026, 12, 31, 23, 59), now), "Вчера");
  EXPECT_EQ(format_date(local_ms(2026, 12, 30, 23, 59), now), "30.12.2026");
}

TEST(TimeLabels, each_instant_uses_its_own_offset_across_summer_time) {
  LocalZone zone(kBerlin);
  // 29 March 2026: clocks go from 02:00 to 03:00. 00:30 CET and 23:30 CEST are the same local day.
  std::int64_t before = local_ms(2026, 3, 29, 0, 30);
  std::int64_t after = local_ms(2026, 3, 29, 23, 30);
  // The wall clock moves on 23 hours, but the hour from 02:00 to 03:00 does not exist that day.
  EXPECT_EQ(after - before, 22LL * 3600 * 1000);
  EXPECT_EQ(format_date(before, after), "Сегодня");
  EXPECT_EQ(format_message_time(before), "00:30");
  EXPECT_EQ(format_message_time(after), "23:30");
  // With the summer offset of the reference instant, 23:59 would become 00:59 on the 29th and read
  // as today.
  EXPECT_EQ(format_date(local_ms(2026, 3, 28, 23, 59), after), "Вчера");
}

TEST(TimeLabels, day_label_converts_zero_and_negative_instants) {
  LocalZone zone("UTC0");
  EXPECT_EQ(format_date(0, 86'400'000LL * 10), "01.01.1970");
  EXPECT_EQ(format_date(-1, 86'400'000LL * 10), "31.12.1969");
  // Zero is a real day for format_date, but the time labels take it as no time at all.
  EXPECT_EQ(format_message_time(0), "");
  // An instant too far away for the calendar gives an empty label.
  EXPECT_EQ(format_date(INT64_MAX, 0), "");
  EXPECT_EQ(format_chat_time_label(INT64_MAX, 0), "");
}

TEST(TimeLabels, utc_timestamp_rounds_down_to_the_second) {
  EXPECT_EQ(format_utc_timestamp(1000), "1970-01-01T00:00:01Z");
  EXPECT_EQ(format_utc_timestamp(1999), "1970-01-01T00:00:01Z");
  // One millisecond before the epoch rounds down to the previous second, not towards zero.
  EXPECT_EQ(format_utc_timestamp(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(format_utc_timestamp(1'766'102'400'000LL), "2025-12-19T00:00:00Z");
  EXPECT_EQ(format_utc_timestamp(INT64_MIN), "");
}

TEST(TimeLabels, years_before_1000_still_have_four_digits) {
  LocalZone zone("UTC0");
  constexpr std::int64_t kYear1 = -62'135'596'800'000LL;       // 0001-01-01T00:00:00Z
  constexpr std::int64_t kYearMinus1 = -62'198'755'200'000LL;  // two years (one of them leap) earlier
  EXPECT_EQ(format_utc_timestamp(kYear1), "0001-01-01T00:00:00Z");
  // The minus sign comes on top of the four digits. Year 0 lies between the two constants, which
  // are 731 days apart.
  EXPECT_EQ(format_utc_timestamp(kYearMinus1), "-0001-01-01T00:00:00Z");
  EXPECT_EQ(format_date(kYear1, 0), "01.01.0001");
}
