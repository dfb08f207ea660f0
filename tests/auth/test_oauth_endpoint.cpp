// The token endpoint against the fake portal's "/oauth/token/", and the reply reader's defaults.
#include <gtest/gtest.h>

#include "auth/oauth_endpoint.hpp"
#include "support/fake_portal.hpp"

namespace qov {
namespace {

using test::FakePortal;
using test::ScriptedReply;
using J = nlohmann::json;

// Sends exchange_code and refresh_tokens through a real HttpTransport to a scripted fake portal,
// then checks both the request the portal recorded and the TokenSet or OAuthError that came back.
// Replies have to be scripted before the call that uses them up. The last suite leaves HTTP out
// and gives JSON straight to parse_token_reply. Time stands still at this value, so expiry counts
// from the whole second 1'700'000'000, while the odd 500 ms show that obtained_at keeps
// milliseconds.
constexpr std::int64_t kNowMs = 1'700'000'000'500;

// Member order matters: transport reads the portal's CA file while it is being built, so portal
// comes first, and endpoint holds a pointer to clock, which is declared before it and outlives it.
class TokenEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(portal.ok()) << portal.error();
    // Not the address the requests go to, which is endpoint.url; this value can therefore be
    // recognised when it turns up in the token set.
    config.portal = "https://team.example";
    config.client_id = "app.1";
    // The ampersand would split the query if the secret were sent without escaping.
    config.client_secret = "s3cr&t";
    endpoint.url = portal.token_url();
    endpoint.clock = &clock;
  }
  FakePortal portal;
  HttpTransport transport{false, HttpAgentOptions{portal.ca_file()}};
  ManualClock clock{kNowMs};
  OAuthConfig config;
  TokenEndpoint endpoint;
};

TEST_F(TokenEndpointTest, ExchangeSendsTheFourParametersInOrderAsAGet) {
  portal.script_token("authorization_code",
                      ScriptedReply::json(200, test::token_reply_json("A", "R", 100, "", 5)));
  auto set = exchange_code(config, transport, "c o/de", endpoint);
  ASSERT_TRUE(set) << format_oauth_error(set.error());
  auto reqs = portal.token_requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].http_method, "GET");
  EXPECT_EQ(reqs[0].header("accept"), "application/json");
  // The decoded pairs prove the values, the raw query below proves the escaping: the blank becomes
  // a plus, the slash %2F and the ampersand %26.
  EXPECT_EQ(reqs[0].form, (test::FormPairs{{"grant_type", "authorization_code"},
                                           {"client_id", "app.1"},
                                           {"client_secret", "s3cr&t"},
                                           {"code", "c o/de"}}));
  EXPECT_EQ(reqs[0].query,
            "grant_type=authorization_code&client_id=app.1&client_secret=s3cr%26t&code=c+o%2Fde");
  // Expiry is 1'700'000'000 + 100 seconds. The reply's client endpoint was empty, so it is derived
  // from the portal by adding "/rest/".
  EXPECT_EQ(*set, (TokenSet{"https://team.example", 5, "A", "R", 1'700'000'100, "https://team.example/rest/",
                            "m-1", "im,user", kNowMs}));
}

TEST_F(TokenEndpointTest, RefreshSendsTheRefreshTokenAndKeepsTheUserIdWhenTheReplyHasNone) {
  portal.script_token("refresh_token",
                      ScriptedReply::json(200, test::token_reply_json("A2", "R2", 60, "https://x/rest/")));
  TokenSet current{"https://team.example", 77, "A1", "R1", 5, "e", "m", "s", 1};
  // The copy shows that a refresh leaves the caller's token set untouched; the new one is only
  // returned.
  TokenSet before = current;
  auto set = refresh_tokens(config, transport, current, endpoint);
  ASSERT_TRUE(set) << format_oauth_error(set.error());
  EXPECT_EQ(current, before);
  // The reply names no user, so 77 is carried over from the current set.
  EXPECT_EQ(set->user_id, 77);
  EXPECT_EQ(set->client_endpoint, "https://x/rest/");
  EXPECT_EQ(portal.token_requests().at(0).form_names(),
            (std::vector<std::string>{"grant_type", "client_id", "client_secret", "refresh_token"}));
  // The request has to carry the old refresh token, R1, as R2 exists only in the reply.
  EXPECT_EQ(portal.token_requests().at(0).form_value("refresh_token"), "R1");
}

// A code is used up by its first exchange: a connection the endpoint drops without a reply must
// not make the HTTP client send it again by itself.
TEST_F(TokenEndpointTest, ExchangeOnAReusedConnectionThatDropsIsSentOnce) {
  portal.script_token("authorization_code", ScriptedReply::json(400, R"({"error":"invalid_request"})"));
  ASSERT_FALSE(exchange_code(config, transport, "first", endpoint));  // leaves the connection open
  portal.script_token("authorization_code", ScriptedReply::dropped());
  // A trap for a resend: it would collect this success, the exchange would appear to work and the
  // count below would be 3.
  portal.script_token("authorization_code", ScriptedReply::json(200, test::token_reply_json("A", "R")));
  auto r = exchange_code(config, transport, "one-time", endpoint);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, OAuthError::Kind::Network);
  EXPECT_EQ(format_oauth_error(r.error()),
            "сетевая ошибка OAuth: сетевая ошибка: соединение закрыто без ответа");
  // One request for "first" and one for "one-time".
  EXPECT_EQ(portal.token_request_count("authorization_code"), 2u);
}

// An endpoint that takes the request and says nothing is told apart from one that cannot be reached:
// the caller does not ask it again at once.
TEST_F(TokenEndpointTest, EndpointThatSaysNothingWithinTheNoDataLimitIsSilentAndAQuickFailureIsNot) {
  // A transport of its own with a 300 ms limit, so that the silent endpoint is given up on
  // quickly.
  HttpTransport short_limit{false, HttpAgentOptions{portal.ca_file(), std::chrono::milliseconds(300)}};
  TokenSet current{"https://team.example", 77, "A1", "R1", 5, "e", "m", "s", 1};
  portal.script_token("refresh_token", ScriptedReply::silence());
  auto silent = refresh_tokens(config, short_limit, current, endpoint);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().kind, OAuthError::Kind::Silent);
  // The limit is shown in whole seconds, and 300 ms appears as 1, not 0.
  EXPECT_EQ(format_oauth_error(silent.error()),
            "сетевая ошибка OAuth: сетевая ошибка: нет данных от сервера 1 с");
  portal.script_token("refresh_token", ScriptedReply::dropped());
  auto dropped = refresh_tokens(config, short_limit, current, endpoint);
  ASSERT_FALSE(dropped);
  // The same transport and a closed connection give Network, so Silent depends on the wait having
  // run out, not on the missing reply.
  EXPECT_EQ(dropped.error().kind, OAuthError::Kind::Network);
}

// A textual error field wins over the HTTP status and even over tokens in the same reply. An error
// that is not text is ignored, which leaves the status to report, and a description that is not
// text reads as empty. Empty tokens count as missing, access_token being checked first. An array
// has no fields, so it fails in the same way.
TEST_F(TokenEndpointTest, ReplyClassificationTable) {
  struct Case {
    ScriptedReply reply;
    std::string shown;  // display text, or a prefix of it when it ends with "…"
  } cases[] = {
      {ScriptedReply::error("invalid_grant", "expired", 200), "OAuth-сервер: invalid_grant: expired"},
      {ScriptedReply::json(400, R"({"error":"invalid_client"})"), "OAuth-сервер: invalid_client: "},
      {ScriptedReply::json(200, R"({"error":"invalid_grant","access_token":"a","refresh_token":"r"})"),
       "OAuth-сервер: invalid_grant: "},
      {ScriptedReply::json(200, R"({"error":"x","error_description":5})"), "OAuth-сервер: x: "},
      {ScriptedReply::json(400, R"({"error":7})"),
       "не удалось разобрать ответ OAuth: HTTP 400 от OAuth-сервера"},
      {ScriptedReply::json(400, R"({"ok":1})"),
       "не удалось разобрать ответ OAuth: HTTP 400 от OAuth-сервера"},
      {ScriptedReply::text(400, "<html>bad</html>"), "не удалось разобрать ответ OAuth: HTTP 400: …"},
      {ScriptedReply::json(200, R"({"access_token":"","refresh_token":""})"),
       "не удалось разобрать ответ OAuth: в ответе нет access_token"},
      {ScriptedReply::json(200, R"({"access_token":""})"),
       "не удалось разобрать ответ OAuth: в ответе нет access_token"},
      {ScriptedReply::json(200, R"({"access_token":"a"})"),
       "не удалось разобрать ответ OAuth: в ответе нет refresh_token"},
      {ScriptedReply::json(200, R"([1,2])"), "не удалось разобрать ответ OAuth: в ответе нет access_token"},
      {ScriptedReply::dropped(), "сетевая ошибка OAuth: сетевая ошибка: …"},
  };
  for (auto& c : cases) {
    portal.set_token_reply("authorization_code", c.reply);
    auto r = exchange_code(config, transport, "code", endpoint);
    ASSERT_FALSE(r) << c.shown;
    std::string shown = format_oauth_error(r.error());
    // The ellipsis takes three bytes in UTF-8, hence the 3 cut off below.
    if (c.shown.ends_with("…"))
      EXPECT_TRUE(shown.starts_with(c.shown.substr(0, c.shown.size() - 3))) << shown;
    else
      EXPECT_EQ(shown, c.shown);
  }
}

TEST(ParseTokenReply, ExpiryUserIdAndDefaults) {
  ManualClock clock(kNowMs);
  const std::int64_t now = kNowMs / 1000;
  // Starts from the smallest reply that parses and lays the row's fields over it; 9 is the user id
  // the caller already knows.
  auto parse = [&](J extra, std::string portal = "https://p.example", std::int64_t uid = 9) {
    J reply = {{"access_token", "a"}, {"refresh_token", "r"}};
    reply.update(extra);
    return parse_token_reply(portal, uid, reply, clock).value();
  };
  // An absolute expires beats the relative expires_in, and a negative one is taken as it is.
  EXPECT_EQ(parse({{"expires", 123}, {"expires_in", 5}}).expires_at, 123);
  EXPECT_EQ(parse({{"expires", -4}}).expires_at, -4);
  // Only integers count. Text falls through to expires_in, and when that is a float as well, even
  // 5.0, the default of 3600 seconds applies.
  EXPECT_EQ(parse({{"expires", "123"}, {"expires_in", 5}}).expires_at, now + 5);
  EXPECT_EQ(parse({{"expires", 1.5}, {"expires_in", 5.0}}).expires_at, now + 3600);
  // 2^64 - 1 does not fit a signed 64-bit value, so it is treated as absent instead of wrapping to
  // -1.
  EXPECT_EQ(parse({{"expires", 18446744073709551615ull}}).expires_at, now + 3600);
  EXPECT_EQ(parse(J::object()).expires_at, now + 3600);
  EXPECT_EQ(parse({{"expires_in", INT64_MAX}}).expires_at, INT64_MAX);  // saturates
  // Adding a positive time to the smallest value cannot overflow, so no clamping is needed at this
  // end.
  EXPECT_EQ(parse({{"expires_in", INT64_MIN}}).expires_at, INT64_MIN + now);

  // A user id sent as text is ignored and the caller's 9 stays.
  EXPECT_EQ(parse({{"user_id", "12"}}).user_id, 9);
  EXPECT_EQ(parse({{"user_id", 12}}).user_id, 12);
  EXPECT_EQ(parse(J::object(), "https://p.example", 0).user_id, 0);

  // Trailing slashes are cut before the endpoint is derived, otherwise it would hold "//rest/". A
  // numeric member_id reads as empty.
  TokenSet s = parse({{"client_endpoint", ""}, {"member_id", 5}}, "https://p.example//");
  EXPECT_EQ(s.portal, "https://p.example");
  EXPECT_EQ(s.client_endpoint, "https://p.example/rest/");
  EXPECT_EQ(s.member_id, "");
  EXPECT_EQ(s.scope, "");
  EXPECT_EQ(s.obtained_at, kNowMs);
  // An endpoint that is not empty is kept verbatim, blanks included.
  EXPECT_EQ(parse({{"client_endpoint", " https://c/rest "}}).client_endpoint, " https://c/rest ");
}

}  // namespace
}  // namespace qov
