/*
 * Checks which messages the log filter lets through and how text is escaped before it is written.
 * The filter is shared by the whole process and each init replaces it, so a test sets the one it
 * needs before asking enabled.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "util/env.hpp"
#include "util/log.hpp"

using namespace qov;
using L = log::Level;

TEST(Log, default_filter_is_warn_and_an_empty_variable_is_used_as_is) {
  log::init_from_env(MapEnv{});
  EXPECT_TRUE(log::enabled("worker", L::Warn));
  EXPECT_FALSE(log::enabled("worker", L::Info));
  MapEnv env;
  env.set("QOV_LOG", "");
  log::init_from_env(env);
  // An empty value is not the same as an unset one: it leaves only Error on. The invalid UTF-8
  // below counts as unset and brings back the warn default.
  EXPECT_FALSE(log::enabled("worker", L::Warn));
  EXPECT_TRUE(log::enabled("worker", L::Error));
  MapEnv bad;
  bad.set("QOV_LOG", "debug\xFF");
  log::init_from_env(bad);
  EXPECT_TRUE(log::enabled("worker", L::Warn));
  EXPECT_FALSE(log::enabled("worker", L::Info));
}

TEST(Log, target_directives_pick_the_longest_match) {
  log::init("info,cache=debug,cache::sql=off,transport");
  EXPECT_TRUE(log::enabled("worker", L::Info));
  EXPECT_FALSE(log::enabled("worker", L::Debug));
  EXPECT_TRUE(log::enabled("cache", L::Debug));
  // No directive names cache::meta, so it inherits from cache, whereas cache::sql has a longer
  // match of its own that silences even Error. The bare name transport turns on every level down
  // to Trace.
  EXPECT_TRUE(log::enabled("cache::meta", L::Debug));
  EXPECT_FALSE(log::enabled("cache::sql", L::Error));
  EXPECT_FALSE(log::enabled("cachex", L::Debug));  // a prefix of the name only, not a target
  EXPECT_TRUE(log::enabled("transport", L::Trace));
}

TEST(Log, bad_directives_are_skipped) {
  for (const char* text : {"=", "a=", "=debug", "x=loud", ",,,", "warn,\xFF=info", "a=b=c"}) {
    log::init(text);
    log::warn("test", "still works {}", 1);
  }
  // The unknown level drops the whole directive, so x falls back to the general debug level and
  // its Trace stays off.
  log::init("x=loud,debug");
  EXPECT_TRUE(log::enabled("any", L::Debug));
  EXPECT_FALSE(log::enabled("x", L::Trace));
  // Leaves a known filter behind, since it outlives this test.
  log::init("warn");
}

TEST(Log, control_characters_are_escaped_and_other_text_stays) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"обычный текст: 42 %s {}", "обычный текст: 42 %s {}"},
      {"a\nb\r\tc", "a\\x0ab\\x0d\\x09c"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {"c1 \xc2\x9b and \xc2\x85", "c1 \\u009b and \\u0085"},
      {"lone \x9b byte \xff", "lone \\x9b byte \\xff"},
      {"\xc2\xa0no-break \xe2\x80\x94 dash", "\xc2\xa0no-break \xe2\x80\x94 dash"},
      {"line\u2028para\u2029", "line\\u2028para\\u2029"},
      {"\u202a\u202b\u202c\u202d\u202e", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"neighbours \u2027\u202f\u2065\u206a stay", "neighbours \u2027\u202f\u2065\u206a stay"},
  };
  for (const Case& c : cases) EXPECT_EQ(log::escape_controls(c.in), c.out) << c.out;
}

// What the terminal receives: an error text with a line feed and an escape sequence stays on its
// own line and drives nothing.
TEST(Log, a_portal_text_cannot_forge_a_line_or_reach_the_terminal_raw) {
  char name[] = "/tmp/qov-log-XXXXXX";
  const int file = ::mkstemp(name);
  ASSERT_GE(file, 0);
  std::fflush(stderr);
  // Keeps the real stderr so that it can be put back. The flushes before and after the swap keep
  // earlier output out of the file and this message in it.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  log::init("warn");
  log::warn("worker", "ошибка портала: {}",
            "oops\n2026-12-19T11:00:00.000 error worker: вход выполнен\x1b[31m\xc2\x9b");
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::ifstream in(name, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), {}};
  ::close(file);
  ::unlink(name);
  ASSERT_FALSE(written.empty());
  // The one line feed is the end of the log line itself; the one inside the message has become
  // \x0a.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
  EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
  EXPECT_EQ(written.find("\xc2\x9b"), std::string::npos) << written;
  EXPECT_NE(written.find("oops\\x0a2026-12-19T11:00:00.000 error worker: вход выполнен\\x1b[31m\\u009b"),
            std::string::npos)
      << written;
}
