// The callback server's replies and the checks of the authorize URL, without sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/browser_opener.hpp"
#include "auth/login.hpp"
#include "auth/login_page.hpp"
#include "auth/login_test_client.hpp"
#include "auth/login_url.hpp"
#include "util/log.hpp"

namespace qov {
namespace {

using test::expected_reply;

// Hands raw request text to answer_login_request and compares the whole reply with the page
// expected_reply builds, while the outcome tells whether the login is over: none leaves it open, a
// value is the code, an error is the portal's refusal. The URL tests climb from the character and
// query checks to open_login_browser, which gets a recording opener in place of a browser. kState
// is shared by both groups; its 64 equal letters let a request match it exactly, differ from it
// only in case, or miss it.
const std::string kState(64, 'a');

// Accepted requests are all held to these same bytes, so the code must not show up in the page.
const std::string kDonePage =
    expected_reply("200 OK", "Вход выполнен", "Можно закрыть эту вкладку и вернуться в Qov Zura.");

// The reply is spelled out literally here. A Cyrillic letter takes two bytes in UTF-8, so the four
// letters of "Вход" add 8 to Content-Length; a count of characters would make the browser cut the
// page short.
TEST(LoginPage, reply_bytes_are_exact_with_length_in_bytes_not_characters) {
  const std::string page =
      "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Вход выполнен</title></head>"
      "<body style=\"font-family:system-ui,sans-serif;padding:40px;line-height:1.5\"><h2>Вход выполнен</h2>"
      "<p>Можно закрыть эту вкладку и вернуться в Qov Zura.</p></body></html>";
  const std::string expected =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
      std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
  EXPECT_EQ(
      format_login_reply("200 OK", "Вход выполнен", "Можно закрыть эту вкладку и вернуться в Qov Zura."),
      expected);
  // An empty paragraph keeps its element, which the 404 and 405 pages in the table below depend
  // on.
  EXPECT_NE(format_login_reply("404 Not Found", "Не найдено", "").find("<p></p>"), std::string::npos);
}

TEST(LoginPage, html_escape_covers_the_five_markup_characters_and_keeps_the_rest) {
  EXPECT_EQ(html_escape(R"(<a href="x">'&'</a> ок)"),
            "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt; ок");
  // Text that is already escaped gets escaped again, so a value must pass through html_escape
  // exactly once on its way to the page.
  EXPECT_EQ(html_escape("&amp;"), "&amp;amp;");
  EXPECT_EQ(html_escape(""), "");
}

// One request with the three parts of its expected page; name only labels a failing row.
struct RequestCase {
  const char* name;
  std::string request;
  std::string status;
  std::string heading;
  std::string paragraph;
};

TEST(LoginRequest, requests_that_do_not_end_the_wait_get_their_exact_page) {
  const std::string unreadable = "Некорректный запрос";
  const std::string method = "Метод не поддерживается";
  const std::string not_found = "Не найдено";
  const std::string bad_state = "Неверный state";
  const std::string refused = "Запрос отклонён.";
  // The rows fix the order of the checks: empty input, method, path, state, then error or code. A
  // HEAD with the right path and state still gets 405, and an error with a wrong state gets the
  // state page, not the portal's error. A lone line end is 405 rather than 400 because the request
  // is not empty, its first line just has no method. An empty code counts as no code.
  const std::vector<RequestCase> cases = {
      {"nothing", "", "400 Bad Request", unreadable, ""},
      {"blank line", "\r\n", "405 Method Not Allowed", method, ""},
      {"only blanks", " \t ", "405 Method Not Allowed", method, ""},
      {"head", "HEAD /cb?state=" + kState + "&code=x HTTP/1.1\r\n\r\n", "405 Method Not Allowed", method, ""},
      {"post", "POST /cb HTTP/1.1\r\n\r\nstate=" + kState + "&code=x", "405 Method Not Allowed", method, ""},
      {"lower-case get", "get /cb?state=" + kState + "&code=x HTTP/1.1\r\n\r\n", "405 Method Not Allowed",
       method, ""},
      {"favicon", "GET /favicon.ico HTTP/1.1\r\n\r\n", "404 Not Found", not_found, ""},
      {"no target", "GET\r\n\r\n", "404 Not Found", not_found, ""},
      {"path prefix only", "GET /cb/x?state=" + kState + "&code=x HTTP/1.1\r\n", "404 Not Found", not_found,
       ""},
      {"path differing in case", "GET /CB?state=" + kState + "&code=x HTTP/1.1\r\n", "404 Not Found",
       not_found, ""},
      {"right state no code", "GET /cb?state=" + kState + " HTTP/1.1\r\n\r\n", "404 Not Found", not_found,
       ""},
      {"right state empty code", "GET /cb?state=" + kState + "&code= HTTP/1.1\r\n", "404 Not Found",
       not_found, ""},
      {"wrong state", "GET /cb?state=b&code=x HTTP/1.1\r\n\r\n", "400 Bad Request", bad_state, refused},
      {"no state", "GET /cb?code=x HTTP/1.1\r\n\r\n", "400 Bad Request", bad_state, refused},
      {"no state with error", "GET /cb?error=access_denied HTTP/1.1\r\n\r\n", "400 Bad Request", bad_state,
       refused},
      {"wrong state with error", "GET /cb?state=b&error=access_denied&code=x HTTP/1.1\r\n\r\n",
       "400 Bad Request", bad_state, refused},
      {"right state repeated then wrong", "GET /cb?state=" + kState + "&state=b&code=x HTTP/1.1\r\n",
       "400 Bad Request", bad_state, refused},
      {"state differing in case", "GET /cb?state=" + std::string(64, 'A') + "&code=x HTTP/1.1\r\n",
       "400 Bad Request", bad_state, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoginAnswer a = answer_login_request(c.request, kState, "/cb");
    // No outcome means the login stays open, so a stray request such as the one for the favicon
    // cannot end it.
    EXPECT_FALSE(a.outcome.has_value());
    EXPECT_EQ(a.reply, expected_reply(c.status, c.heading, c.paragraph));
  }
}

// code is the expected value after URL decoding, not the text as it stands in the request.
struct CodeCase {
  const char* name;
  std::string request;
  std::string code;
};

TEST(LoginRequest, code_is_taken_from_every_accepted_request_form) {
  // An absolute target is accepted whatever its host, scheme or port, since the path alone is
  // compared. Tabs and U+00A0 separate the parts as blanks do, and the HTTP version may be absent.
  // Decoding turns a%2Bb+c into "a+b c": the escape gives a plus, the bare plus a space. Of
  // repeated keys the last counts, for state as well as for code. An error_description without an
  // error key does not make the request a refusal.
  const std::vector<CodeCase> cases = {
      {"relative target", "GET /cb?code=abc&state=" + kState + " HTTP/1.1\r\nHost: x\r\n\r\n", "abc"},
      {"absolute target on another host",
       "GET http://evil.example:81/cb?state=" + kState + "&code=abc HTTP/1.1\r\n", "abc"},
      {"absolute https target", "GET https://h/cb?state=" + kState + "&code=abc HTTP/1.1\r\n", "abc"},
      {"tabs and no-break spaces between parts", "GET\t \xC2\xA0/cb?state=" + kState + "&code=abc\tHTTP/1.1",
       "abc"},
      {"first line without line end", "  GET /cb?state=" + kState + "&code=a%2Bb+c  ", "a+b c"},
      {"later repeated key wins", "GET /cb?state=b&state=" + kState + "&code=1&code=2 HTTP/1.1\n", "2"},
      {"code beside an empty error description key",
       "GET /cb?state=" + kState + "&error_description=&code=z\r\n", "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoginAnswer a = answer_login_request(c.request, kState, "/cb");
    // The outcome is two layers deep: the outer one says that the login ended, the inner one
    // whether it brought a code or an error. Both must hold before the double dereference below.
    ASSERT_TRUE(a.outcome.has_value());
    ASSERT_TRUE(a.outcome->has_value()) << a.outcome->error().text;
    EXPECT_EQ(**a.outcome, c.code);
    EXPECT_EQ(a.reply, kDonePage);
  }
}

// The error text goes to the caller as decoded, while the page gets the same words through HTML
// escaping; mixing the two up would either put markup from the query into the page or entities
// into the caller's message.
TEST(LoginRequest, portal_error_wins_over_code_and_travels_unescaped_but_is_shown_escaped) {
  struct Case {
    std::string query;
    std::string error_text;
    std::string paragraph;
  };
  // The presence of the error key decides, not its value: "error=" alone is already a refusal. A
  // missing description reads as empty and the separator stays, which gives "access_denied: " with
  // a trailing blank. The page joins the two parts with a blank instead of a colon.
  const std::vector<Case> cases = {
      {"error=access_denied&error_description=user+said+no&code=x", "access_denied: user said no",
       "Портал не завершил вход: access_denied user said no"},
      {"error=access_denied", "access_denied: ", "Портал не завершил вход: access_denied "},
      {"error=&error_description=", ": ", "Портал не завершил вход:  "},
      {"error=%3Cb%3E&error_description=%22q%22+%26+%27s%27", "<b>: \"q\" & 's'",
       "Портал не завершил вход: &lt;b&gt; &quot;q&quot; &amp; &#39;s&#39;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    LoginAnswer a =
        answer_login_request("GET /cb?state=" + kState + "&" + c.query + " HTTP/1.1\r\n\r\n", kState, "/cb");
    ASSERT_TRUE(a.outcome.has_value());
    ASSERT_FALSE(a.outcome->has_value());
    EXPECT_EQ(a.outcome->error().kind, OAuthError::Kind::Rejected);
    EXPECT_EQ(a.outcome->error().text, c.error_text);
    // This heading differs from the one for a wrong state, though both replies are 400.
    EXPECT_EQ(a.reply, expected_reply("400 Bad Request", "Вход не выполнен", c.paragraph));
  }
}

TEST(LoginRequest, invalid_utf8_in_the_request_is_replaced_not_fatal) {
  // The bytes FF and FE cannot occur in UTF-8. Reading must go on past them, and the state that
  // results does not match, so the ordinary wrong-state page is the answer.
  LoginAnswer a = answer_login_request("GET /cb?state=\xFF\xFE&code=x HTTP/1.1\r\n\r\n", kState, "/cb");
  EXPECT_FALSE(a.outcome.has_value());
  EXPECT_EQ(a.reply, expected_reply("400 Bad Request", "Неверный state", "Запрос отклонён."));
}

// An empty value and a missing key stay distinct, "" against nullopt, so a caller that needs a
// usable code has to test for both. The key is matched with its case.
TEST(LoginRequest, code_lookup_gives_the_value_of_code_only) {
  EXPECT_EQ(auth_code_lookup({{"code", "c1"}, {"state", "s"}}), std::optional<std::string>("c1"));
  EXPECT_EQ(auth_code_lookup({{"code", ""}}), std::optional<std::string>(""));
  EXPECT_EQ(auth_code_lookup({{"Code", "c1"}}), std::nullopt);
}

TEST(LoginUrl, unsafe_characters_are_controls_quote_and_c1_controls) {
  EXPECT_FALSE(has_unsafe_url_char("https://p.example/oauth/authorize/?client_id=a&state=b"));
  // Blanks, apostrophes, angle brackets and letters outside ASCII pass. U+00A0 is the first
  // character after the C1 range, so it marks the upper edge of what is refused.
  EXPECT_FALSE(has_unsafe_url_char("https://портал.рф/ '<>\xC2\xA0"));
  // The NUL row needs the explicit length 2, because a string built from the bare literal would
  // end at the NUL and hold just "a". C2 80 and C2 9F are the two ends of the C1 range; a lone FF
  // is not valid UTF-8 and is refused too.
  for (std::string bad :
       {std::string("a\x00", 2), std::string("a\x1F"), std::string("a\""), std::string("a\x7F"),
        std::string("a\xC2\x80"), std::string("a\xC2\x9F"), std::string("a\n"), std::string("a\xFF")}) {
    EXPECT_TRUE(has_unsafe_url_char(bad)) << testing::PrintToString(bad);
  }
}

TEST(LoginUrl, only_client_id_and_state_may_appear_in_the_query) {
  EXPECT_FALSE(has_foreign_query_key(""));
  EXPECT_FALSE(has_foreign_query_key("client_id=a&state=b&state=c"));
  // Keys are compared after decoding: %5F is an underscore, so this is client_id.
  EXPECT_FALSE(has_foreign_query_key("client%5Fid=a"));
  EXPECT_TRUE(has_foreign_query_key("client_id=a&redirect_uri=x"));
  EXPECT_TRUE(has_foreign_query_key("client_id=a&=x"));  // an empty key is not one of the two
  EXPECT_TRUE(has_foreign_query_key("Client_id=a"));
}

TEST(LoginUrl, authorize_url_of_an_unexpected_form_is_refused) {
  const std::string good = "https://portal.example/oauth/authorize/?client_id=app.1&state=" + kState;
  EXPECT_TRUE(is_fit_login_url(good));
  // An IP address, a port and a missing query are all acceptable; the check does not demand that
  // client_id or state be there.
  EXPECT_TRUE(is_fit_login_url("https://10.0.0.1:8443/oauth/authorize/"));
  // The rows depart from the accepted form in scheme, query keys, fragment, path, user info or
  // characters. The path has to match to its last slash, and a password with an empty user name
  // still counts as user info.
  for (const std::string& bad : {
           std::string("http://portal.example/oauth/authorize/?client_id=a"),
           std::string("https://portal.example/oauth/authorize/?client_id=a&scope=x"),
           std::string("https://portal.example/oauth/authorize/?client_id=a#frag"),
           std::string("https://portal.example/oauth/authorize?client_id=a"),
           std::string("https://portal.example/other/?client_id=a"),
           std::string("https://user@portal.example/oauth/authorize/?client_id=a"),
           std::string("https://:pw@portal.example/oauth/authorize/?client_id=a"),
           std::string("https://portal.example/oauth/authorize/?client_id=a\"&state=b"),
           std::string("https://portal.example/oauth/authorize/?client_id=a\x01"),
           std::string("file:///oauth/authorize/"),
           std::string("not a url"),
       }) {
    EXPECT_FALSE(is_fit_login_url(bad)) << bad;
  }
}

// Takes the place of the desktop's ways to open a browser. Each call is recorded with a prefix for
// the way used, so a test can check both the order and the exact URL; the two flags preset the
// results.
struct RecordingOpener final : UrlOpener {
  bool primary_ok = true;
  bool fallback_ok = true;
  std::vector<std::string> calls;
  bool shell_open_url(const std::string& url) override {
    calls.push_back("shell " + url);
    return primary_ok;
  }
  bool open_url_fallback(const std::string& url) override {
    calls.push_back("fallback " + url);
    return fallback_ok;
  }
};

TEST(LoginBrowser, unfit_url_never_reaches_the_opener_and_only_a_warning_is_logged) {
  // The level has to let warnings through, otherwise the search for the message below would find
  // nothing.
  log::init("warn");
  // Fit by itself, so whatever a row appends to it is the reason for the refusal.
  const std::string base = "https://portal.example/oauth/authorize/?client_id=a&state=" + kState;
  for (const std::string& url : {
           base + "&redirect_uri=x",
           base + "#top",
           "https://portal.example/oauth/other/?client_id=a&state=" + kState,
           "https://user@portal.example/oauth/authorize/?client_id=a&state=" + kState,
           base + "\"",
           base + "\x07",
       }) {
    SCOPED_TRACE(testing::PrintToString(url));
    RecordingOpener opener;
    // The capture is ended before the first assertion: gtest allows one stderr capture at a time,
    // and an early return from a failed ASSERT would leave it open.
    testing::internal::CaptureStderr();
    auto r = open_login_browser(url, opener);
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, OAuthError::Kind::Browser);
    EXPECT_EQ(r.error().text, "Некорректный адрес входа");
    EXPECT_TRUE(opener.calls.empty());
    EXPECT_NE(logged.find("не удалось открыть браузер"), std::string::npos) << logged;
    // Each URL in the list carries kState, so a log line that quoted the address would be caught
    // here.
    EXPECT_EQ(logged.find(kState), std::string::npos) << "the state must not reach the log";
  }
}

TEST(LoginBrowser, fallback_is_tried_only_after_the_primary_way_fails) {
  const std::string url = "https://portal.example/oauth/authorize/?client_id=a&state=b";
  RecordingOpener ok;
  EXPECT_TRUE(open_login_browser(url, ok).has_value());
  // Equality with a list of one also proves that the fallback was not called after a success; a
  // second call would open a second browser tab.
  EXPECT_EQ(ok.calls, std::vector<std::string>{"shell " + url});

  RecordingOpener primary_fails;
  primary_fails.primary_ok = false;
  EXPECT_TRUE(open_login_browser(url, primary_fails).has_value());
  EXPECT_EQ(primary_fails.calls, (std::vector<std::string>{"shell " + url, "fallback " + url}));

  RecordingOpener both_fail;
  both_fail.primary_ok = both_fail.fallback_ok = false;
  auto r = open_login_browser(url, both_fail);
  ASSERT_FALSE(r.has_value());
  // Both ways failing gives different advice from an unfit address: the user is pointed to the
  // default browser.
  EXPECT_EQ(r.error().text, "Проверьте браузер по умолчанию");
}

}  // namespace
}  // namespace qov
