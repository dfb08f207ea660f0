// Random bytes through every reader of user-edited text: answers, never crashes.
#include <gtest/gtest.h>

#include <random>

#include "config/dotenv.hpp"
#include "config/notification_prefs.hpp"
#include "config/oauth_config.hpp"
#include "config/options.hpp"

namespace qov {
namespace {

// Each round joins up to 15 random fragments and feeds the same text to the dotenv, OAuth,
// position, monitor and preferences readers. Most results are dropped, since returning at all is
// the check; where a reader does accept or refuse, the promises that go with that answer are
// checked too.
TEST(GarbageInput, readers_of_settings_text_never_crash) {
  // Key names, separators, quotes, broken UTF-8, an em space and a number too big for 64 bits.
  // Whole fragments reach deeper into the parsers than single random bytes would.
  const std::string pieces[] = {"QOV_OAUTH_PORTAL",
                                "QOV_OAUTH_CLIENT_ID",
                                "QOV_OAUTH_CLIENT_SECRET",
                                "QOV_OAUTH_REDIRECT_URI",
                                "=",
                                "\n",
                                "\r\n",
                                "export ",
                                "\"",
                                "'",
                                "#",
                                " ",
                                "http://127.0.0.1:3230/",
                                "https://",
                                "\xff",
                                "\xd0",
                                "\xe2\x80\x83",
                                "{",
                                "}",
                                "\"enabled\"",
                                ":",
                                "true",
                                ",",
                                "1",
                                "-",
                                "+",
                                "99999999999999999999",
                                "[",
                                "]"};
  const std::vector<MonitorInfo> monitors{{0, 0, 100, 100, true}, {100, 0, 200, 100, false}};
  // The seed is fixed and mt19937 is fully specified, so a failing round comes back on the next
  // run.
  std::mt19937 rng(777);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Gives 0 to 15, so empty text is covered as well.
    int n = static_cast<int>(rng() % 16);
    for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
    (void)parse_dotenv(text);
    auto config = parse_oauth_config(text);
    if (config) {
      // An accepted config must have a secret and a redirect URI that splits into a listen
      // address.
      EXPECT_FALSE(config->client_secret.empty());
      EXPECT_TRUE(redirect_listen_address(*config).has_value()) << text;
    } else {
      EXPECT_FALSE(format_config_error(config.error()).empty());
    }
    (void)parse_position_arg(text);
    if (auto m = parse_monitor_selector(text, monitors)) {
      // Monitor numbers count from 1, so an accepted selector must not yield 0.
      EXPECT_GE(*m, 1u);
    }
    (void)parse_notification_prefs(text);
  }
}

}  // namespace
}  // namespace qov
