// The REST call core against the fake portal: form fields, endpoint, reply decoding, retries,
// refreshes and sign-out, with a manual clock so that retry sleeps and refresh margins are exact.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "api/form_params.hpp"
#include "api/portal_client.hpp"
#include "api/worker_error.hpp"
#include "auth/fake_credentials.hpp"
#include "support/fake_portal.hpp"
#include "support/portal_client_fixture.hpp"
#include "support/temp_dir.hpp"
#include "transport/abandon.hpp"

namespace qov {
namespace {

using test::FakePortal;
using test::ScriptedReply;
using J = nlohmann::json;
using K = ApiError::Kind;

// A whole number of seconds, so dividing by 1000 for expires_at loses nothing and margins can be
// tested to the millisecond.
constexpr std::int64_t kNowMs = 1'700'000'000'000;

// Shares one fake portal, one temporary token store and one manual clock between the clients a
// test creates. Tests change config, store or backends before they call client(), because those
// are handed over when the client is built.
class PortalCall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(portal.ok()) << portal.error();
    // The extra slash must not show up in requests: the form test below expects the path to be
    // exactly /rest/im.message.add.json.
    config.portal = portal.base_url() + "/";
    config.client_id = "app";
    config.client_secret = "secret";
    store = TokenStore{config.portal, "127.0.0.1", dir / "accounts" / "127.0.0.1" / "tokens.dpapi"};
    backends.cipher = &cipher;
    backends.uuid = [] { return uuid_v4(); };
  }
  // The token expires an hour after the clock's start, far outside the refresh margin, so a call
  // with this set goes straight to the method. Tests that need a refresh first set expires_at to
  // 0.
  TokenSet fresh_set(std::string access = "T1") const {
    return TokenSet{config.portal, 7, std::move(access), "R1", kNowMs / 1000 + 3600, "", "m", "s", kNowMs};
  }
  // The transport and the client get the same manual clock, so a test can read the retry sleeps
  // from slept_ms without really waiting.
  std::unique_ptr<PortalClient> client(TokenSet set, bool paced = false) {
    PortalSeams seams{&clock, portal.token_url(), backends};
    return std::make_unique<PortalClient>(
        config, store, std::make_unique<HttpTransport>(paced, HttpAgentOptions{portal.ca_file()}, clock),
        std::move(set), seams);
  }
  // Queues one successful refresh, so a test that expects several refreshes calls it again before
  // each.
  void script_refresh_ok(std::string access = "T2") {
    portal.script_token("refresh_token",
                        ScriptedReply::json(200, test::token_reply_json(access, "R2", 3600)));
  }

  FakePortal portal;
  test::TempDir dir;
  // Must stay below dir: members are initialized in declaration order and the key path is built
  // from dir.
  SecretboxSessionCipher cipher{dir / "key"};
  TokenStoreBackends backends;
  ManualClock clock{kNowMs};
  OAuthConfig config;
  TokenStore store;
};

// The fields come out in key order, so fields[message] precedes fields[replyId] although it is
// written second. Booleans become Y or N, and a null produces no field at all.
TEST(FormParams, FlatteningFollowsKeyOrderAndBracketNames) {
  J params = {{"dialogId", "chat1"},
              {"fields", {{"replyId", 5}, {"message", "a b"}}},
              {"flag", true},
              {"x", nullptr}};
  FormFields f;
  flatten_form_params("", params, f);
  EXPECT_EQ(f,
            (FormFields{
                {"dialogId", "chat1"}, {"fields[message]", "a b"}, {"fields[replyId]", "5"}, {"flag", "Y"}}));

  FormFields g;
  // Array elements are numbered from 0 and deeper objects add one bracket per level. The empty
  // array "e" leaves no trace in the form.
  flatten_form_params(
      "", J{{"USERS", {1, 2, 3}}, {"a", {{"b", {{"c", false}}}}}, {"f", 1.5}, {"n", -3}, {"e", J::array()}},
      g);
  EXPECT_EQ(g, (FormFields{{"USERS[0]", "1"},
                           {"USERS[1]", "2"},
                           {"USERS[2]", "3"},
                           {"a[b][c]", "N"},
                           {"f", "1.5"},
                           {"n", "-3"}}));

  // Keys order byte for byte: upper case before lower case, and UTF-8 after ASCII.
  FormFields h;
  flatten_form_params("", J{{"b", 1}, {"B", 2}, {"я", 3}, {"_", 4}}, h);
  EXPECT_EQ(h, (FormFields{{"B", "2"}, {"_", "4"}, {"b", "1"}, {"я", "3"}}));
}

// Covers the path from JSON parameters to the bytes on the wire: brackets are percent-encoded, the
// space becomes a plus, and the null "x" is absent. The auth field is added after flattening,
// which is why it comes last and not in key order.
TEST_F(PortalCall, SendsTheFlattenedFormWithAuthLastToTheTokensEndpoint) {
  portal.script("im.message.add", ScriptedReply::result("17"));
  auto c = client(fresh_set());
  J params = {{"dialogId", "chat1"},
              {"fields", {{"replyId", 5}, {"message", "a b"}}},
              {"flag", true},
              {"x", nullptr}};
  auto r = call_method(*c, "im.message.add", params);
  ASSERT_TRUE(r) << format_api_error(r.error());
  EXPECT_EQ(*r, J(17));
  auto reqs = portal.requests_for("im.message.add");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/rest/im.message.add.json");
  EXPECT_EQ(reqs[0].body, "dialogId=chat1&fields%5Bmessage%5D=a+b&fields%5BreplyId%5D=5&flag=Y&auth=T1");
  EXPECT_EQ(reqs[0].header("content-type"), "application/x-www-form-urlencoded");
}

// All trailing slashes are removed from either base, and "/rest" is added only to the portal
// address, since the client endpoint already has it. An endpoint of spaces and tabs counts as
// missing, but a leading space on a real one is kept as it is.
TEST(RestEndpoint, ClientEndpointWinsUnlessBlank) {
  OAuthConfig cfg;
  cfg.portal = "https://p.example//";
  TokenSet t;
  t.client_endpoint = "https://c.example/rest//";
  EXPECT_EQ(rest_method_url(t, cfg, "im.user.get"), "https://c.example/rest/im.user.get.json");
  t.client_endpoint = " https://c.example/rest";
  EXPECT_EQ(rest_method_url(t, cfg, "m"), " https://c.example/rest/m.json");
  t.client_endpoint = " \t ";
  EXPECT_EQ(rest_method_url(t, cfg, "m"), "https://p.example/rest/m.json");
  t.client_endpoint = "";
  EXPECT_EQ(rest_method_url(t, cfg, "m"), "https://p.example/rest/m.json");
}

TEST(RestReplyDecoding, Table) {
  // Use it only for replies that must fail, because error() requires that the result holds no
  // value.
  auto err = [](std::uint16_t status, std::string_view body) {
    return decode_rest_reply(status, body).error();
  };
  // An "error" member makes an error at any status.
  EXPECT_EQ(err(200, R"({"error":"ACCESS_DENIED","error_description":"no"})"),
            ApiError::portal("ACCESS_DENIED", "no"));
  EXPECT_EQ(err(500, R"({"error":"X"})"), ApiError::portal("X", ""));
  // An error member that is not text still makes an error, under the code "ERROR", and a
  // description that is not text becomes empty. An empty code text, by contrast, is kept.
  EXPECT_EQ(err(200, R"({"error":5,"error_description":{}})"), ApiError::portal("ERROR", ""));
  EXPECT_EQ(err(200, R"({"error":""})"), ApiError::portal("", ""));
  EXPECT_EQ(err(403, R"({"error":"insufficient_scope","error_description":"D"})"),
            ApiError::insufficient_scope("insufficient_scope: D"));
  EXPECT_EQ(format_api_error(err(200, R"({"error":"insufficient_scope","error_description":"D"})")),
            "недостаточно прав: insufficient_scope: D");
  // These codes mean the token was rejected even at status 200. The kind matters because
  // TokenExpired is what makes call_method refresh and repeat the call.
  for (const char* code : {"WRONG_SESSID", "NO_AUTH_FOUND", "EXPIRED_TOKEN", "INVALID_TOKEN",
                           "AUTHORIZE_ERROR", "INVALID_CREDENTIALS"})
    EXPECT_EQ(err(200, std::string(R"({"error":")") + code + "\"}").kind, K::TokenExpired) << code;
  EXPECT_EQ(err(200, R"({"error":"expired_token"})").kind, K::Portal);  // case as written
  // Status 401 gives TokenExpired whatever the body is: another error code, HTML or an empty
  // object.
  EXPECT_EQ(err(401, R"({"error":"ANY"})").kind, K::TokenExpired);
  EXPECT_EQ(err(401, "<html>").kind, K::TokenExpired);
  EXPECT_EQ(err(401, "{}").kind, K::TokenExpired);

  // A body that is not JSON gives a Format error before the status is considered, so a 502 page
  // from a gateway is not an Http error and is therefore not retried. Text after a complete value
  // also makes the body invalid.
  ApiError html = err(502, "<html>bad gateway</html>");
  EXPECT_EQ(html.kind, K::Format);
  EXPECT_TRUE(html.text.starts_with("HTTP 502: не JSON (")) << html.text;
  EXPECT_EQ(err(200, R"({"result":1} x)").kind, K::Format);
  EXPECT_EQ(err(200, "").kind, K::Format);

  // Valid JSON without an error member is judged by its status, and a "result" in a 404 reply does
  // not rescue it.
  EXPECT_EQ(err(404, R"({"result":1})"), ApiError::http(404, R"({"result":1})"));
  EXPECT_EQ(err(500, "{}"), ApiError::http(500, "{}"));
  EXPECT_EQ(err(503, "[]"), ApiError::http(503, "[]"));

  // A "result" that is null is still the value. Only when the member is absent is the whole body
  // returned, and any 2xx such as 204 is accepted.
  EXPECT_EQ(decode_rest_reply(200, R"({"result":null,"time":{}})").value(), J(nullptr));
  EXPECT_EQ(decode_rest_reply(204, R"({"a":1})").value(), (J{{"a", 1}}));
  EXPECT_EQ(decode_rest_reply(200, "[1,2]").value(), J::parse("[1,2]"));
  EXPECT_EQ(decode_rest_reply(200, "{}").value(), J::object());
  EXPECT_EQ(decode_rest_reply(200, "\"s\"").value(), J("s"));
}

TEST(RestReplyDecoding, NonJsonTextNamesTheRealFaultAndDeepNestingBuildsNoTree) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL inside the string, where a plain literal would end at it. The
  // object before it takes 12 bytes, so the NUL sits at position 12, counted from 0.
  EXPECT_EQ(decode_rest_reply(200, "{\"result\":1}\0"s).error(),
            ApiError::format("HTTP 200: не JSON (NUL byte at position 12)"));
  // This is well-formed JSON, so only the depth limit can reject it: 300 levels against 256.
  std::string balanced = std::string(300, '[') + std::string(300, ']');
  EXPECT_EQ(decode_rest_reply(200, balanced).error(),
            ApiError::format("HTTP 200: не JSON (nesting deeper than 256)"));

  // A body of ten mebibytes of "[": the parser's own text, without a tree of ten million arrays.
  std::string open(kBodyCap, '[');
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  ApiError e = decode_rest_reply(502, open).error();
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(e.kind, K::Format);
  EXPECT_TRUE(e.text.starts_with("HTTP 502: не JSON ([json.exception.parse_error")) << e.text.substr(0, 200);
  // ru_maxrss is the peak so far, in kilobytes on Linux, so the difference is the growth beyond
  // any earlier peak. The limit is 100 MiB; even 16 bytes for each of ten million arrays would
  // need about 160 MiB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "kilobytes";
}

TEST(RestReplyDecoding, HttpBodyIsCutAtThreeHundredCharactersNotBytes) {
  auto json_of = [](std::size_t chars) {  // a JSON array of two-byte characters, `chars` long in all
    // The opening and closing bracket and quote are four characters, hence chars - 4 letters in
    // between. For 300 characters that is 296 letters and 4 + 592 = 596 bytes, so a limit counted
    // in bytes would cut it.
    std::string s = "[\"";
    for (std::size_t i = 0; i < chars - 4; ++i) s += "ж";
    return s + "\"]";
  };
  std::string exact = json_of(300), over = json_of(301);
  EXPECT_EQ(decode_rest_reply(500, exact).error().text, exact);
  std::string cut = decode_rest_reply(500, over).error().text;
  EXPECT_EQ(cut, over.substr(0, over.size() - 1) + "…");  // the first 300 characters: all but the final "]"
  EXPECT_EQ(decode_rest_reply(500, R"("")").error().text, R"("")");
}

// A status of this kind is asked three times in all, with two sleeps that add up to 1500 ms. The
// body has no error member, which keeps it an Http error; with a code in it the reply would be a
// Portal error and would not be repeated.
TEST_F(PortalCall, TransientStatusesAreRetriedTwiceWithGrowingSleeps) {
  for (int status : {503, 500, 429}) {
    portal.clear_requests();
    portal.set_method_reply("m", ScriptedReply::json(status, R"({"busy":true})"));
    // Puts the clock back for each status so that the token is again an hour from its expiry.
    // slept_ms keeps adding up over the test, so the sleeps are compared as a difference.
    clock.set_wall_ms(kNowMs);
    auto c = client(fresh_set());
    auto before = clock.slept_ms();
    auto r = call_method(*c, "m", J::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ApiError::http(static_cast<std::uint16_t>(status), R"({"busy":true})"));
    EXPECT_EQ(portal.requests_for("m").size(), 3u) << status;
    EXPECT_EQ(clock.slept_ms() - before, 1500) << status;
  }
}

// The kind of error decides about a retry, not the status alone: "coded" has status 503 but
// carries an error code, and "html" is 502 but not JSON. The single clock check at the end covers
// all three calls.
TEST_F(PortalCall, PermanentFailuresAreNotRetried) {
  portal.set_method_reply("notfound", ScriptedReply::json(404, "{}"));
  portal.set_method_reply("html", ScriptedReply::text(502, "<html>gateway</html>"));
  portal.set_method_reply("coded", ScriptedReply::error("ACCESS_DENIED", "no", 503));
  auto c = client(fresh_set());
  EXPECT_EQ(call_method(*c, "notfound", J::object()).error().kind, K::Http);
  EXPECT_EQ(call_method(*c, "html", J::object()).error().kind, K::Format);
  EXPECT_EQ(call_method(*c, "coded", J::object()).error(), ApiError::portal("ACCESS_DENIED", "no"));
  for (const char* m : {"notfound", "html", "coded"}) EXPECT_EQ(portal.requests_for(m).size(), 1u) << m;
  EXPECT_EQ(clock.slept_ms(), 0);
}

// Both replies have a status that is retried when no code is given. With a rate-limit code the
// error goes back at once, Retry-After included, and is_rate_limited lets the caller recognize it.
TEST_F(PortalCall, RateLimitsAreReturnedAfterOneRequestWithoutSleeping) {
  for (const auto& [status, code] :
       {std::pair{503, "QUERY_LIMIT_EXCEEDED"}, std::pair{429, "OPERATION_TIME_LIMIT"}}) {
    portal.clear_requests();
    portal.set_method_reply("m",
                            ScriptedReply::error(code, "slow down", status).with_header("Retry-After", "3"));
    auto c = client(fresh_set());
    const auto before = clock.slept_ms();
    auto r = call_method(*c, "m", J::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ApiError::portal(code, "slow down"));
    EXPECT_TRUE(is_rate_limited(r.error()));
    EXPECT_EQ(portal.requests_for("m").size(), 1u) << code;
    EXPECT_EQ(clock.slept_ms(), before) << code;
  }
}

// A request that ran into the silence limit is not repeated, since each repeat could cost the full
// wait again. The limit is set to 300 ms to keep the test short; the message reports it as 1
// second.
TEST_F(PortalCall, SilentPortalIsAskedOnceWhileAQuickFailureIsRetried) {
  portal.set_method_reply("silent", ScriptedReply::silence());
  auto c = std::make_unique<PortalClient>(
      config, store,
      std::make_unique<HttpTransport>(
          false, HttpAgentOptions{portal.ca_file(), std::chrono::milliseconds(300)}, clock),
      fresh_set(), PortalSeams{&clock, portal.token_url(), backends});
  auto r = call_method(*c, "silent", J::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::silent_network("сетевая ошибка: нет данных от сервера 1 с"));
  EXPECT_EQ(portal.requests_for("silent").size(), 1u);
  EXPECT_EQ(clock.slept_ms(), 0);
}

// The refresh before a call: a token endpoint that says nothing is asked once and keeps the session;
// one that closes at once is asked three times.
TEST_F(PortalCall, SilentTokenEndpointIsAskedOnceAndTheSessionIsKept) {
  // Both endings are network errors and differ in the silent flag, which decides between one
  // request and three. Neither says that the refresh token was refused, so the stored set and the
  // one in the client must both stay unchanged.
  struct Case {
    ScriptedReply reply;
    std::size_t requests;
    bool silent;
  };
  for (const Case& t : {Case{ScriptedReply::silence(), 1, true}, Case{ScriptedReply::dropped(), 3, false}}) {
    TokenSet expiring = fresh_set();
    expiring.expires_at = 0;
    ASSERT_TRUE(save_tokens(store, expiring, backends));
    portal.set_token_reply("refresh_token", t.reply);
    // Both cases use the same portal, so its token requests are counted from here.
    const auto before = portal.token_request_count("refresh_token");
    auto c = std::make_unique<PortalClient>(
        config, store,
        std::make_unique<HttpTransport>(
            false, HttpAgentOptions{portal.ca_file(), std::chrono::milliseconds(300)}, clock),
        expiring, PortalSeams{&clock, portal.token_url(), backends});
    auto r = call_method(*c, "m", J::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, K::Network);
    EXPECT_EQ(r.error().silent, t.silent);
    EXPECT_EQ(portal.token_request_count("refresh_token") - before, t.requests);
    // The refresh comes before the call, so when it fails the method itself is not requested.
    EXPECT_TRUE(portal.requests_for("m").empty());
    EXPECT_EQ(load_tokens(store, backends).value(), expiring) << "the session stays";
    EXPECT_EQ(c->tokens(), expiring);
  }
}

TEST_F(PortalCall, NetworkFailuresAreRetriedThenReturned) {
  portal.set_method_reply("m", ScriptedReply::dropped());
  auto c = client(fresh_set());
  auto r = call_method(*c, "m", J::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::Network);
  EXPECT_TRUE(format_api_error(r.error()).starts_with("сеть: сетевая ошибка: "))
      << format_api_error(r.error());
  EXPECT_EQ(portal.requests_for("m").size(), 3u);
  // Two sleeps for three requests; these are shorter than the ones after a busy status.
  EXPECT_EQ(clock.slept_ms(), 350 + 700);

  // Starting on a connection left open by an earlier call: still three requests in all.
  portal.set_method_reply("warm", ScriptedReply::result("1"));
  portal.set_method_reply("m2", ScriptedReply::dropped());
  // Leaves an open connection behind. An HTTP client may resend on its own when a reused
  // connection drops, and that would show up below as a fourth request.
  ASSERT_TRUE(call_method(*c, "warm", J::object()));
  EXPECT_EQ(call_method(*c, "m2", J::object()).error().kind, K::Network);
  EXPECT_EQ(portal.requests_for("m2").size(), 3u);

  // A retry that succeeds returns the value.
  portal.script("ok_later", ScriptedReply::json(503, "{}"));
  portal.script("ok_later", ScriptedReply::result("\"fine\""));
  EXPECT_EQ(call_method(*c, "ok_later", J::object()).value(), J("fine"));
}

// A 307 asks the client to repeat the POST with the same body, so following it would hand the auth
// field to the other server.
TEST_F(PortalCall, AuthFieldNeverFollowsARedirectToAnotherServer) {
  // Uses the first portal's certificates, so a connection to it would not fail on trust; the zero
  // requests below then come from the refused redirect itself.
  FakePortal elsewhere(FakePortal::Options{FakePortal::Scheme::Https, {}, portal.certificates()});
  ASSERT_TRUE(elsewhere.ok()) << elsewhere.error();
  elsewhere.set_default_reply(ScriptedReply::result("1"));
  portal.set_method_reply("m", ScriptedReply::redirect(307, elsewhere.rest_endpoint() + "m.json"));
  auto c = client(fresh_set());
  auto r = call_method(*c, "m", J::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(format_api_error(r.error()), "сеть: сетевая ошибка: редирект POST на другой сервер отклонён");
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

// After a 503 or a lost connection it is unknown whether the file was stored, and a second request
// could post it twice. These failures are therefore returned after one request, though other
// methods would retry them.
TEST_F(PortalCall, UploadIsNeverRepeatedForHttpOrNetworkFailures) {
  portal.script(std::string(kUploadMethod), ScriptedReply::json(503, "{}"));
  auto c = client(fresh_set());
  EXPECT_EQ(call_method(*c, kUploadMethod, J::object()).error().kind, K::Http);
  EXPECT_EQ(portal.requests_for(kUploadMethod).size(), 1u);

  // On the connection the call above left open: the HTTP client must not resend it by itself.
  portal.script(std::string(kUploadMethod), ScriptedReply::dropped());
  EXPECT_EQ(call_method(*c, kUploadMethod, J::object()).error().kind, K::Network);
  // The count includes the request from the 503 case above, so 2 means that this call sent just
  // one.
  EXPECT_EQ(portal.requests_for(kUploadMethod).size(), 2u);

  FakePortal fresh_connection;  // a first request on a new connection: nothing below repeats it
  ASSERT_TRUE(fresh_connection.ok());
  fresh_connection.set_method_reply(std::string(kUploadMethod), ScriptedReply::dropped());
  TokenSet set = fresh_set();
  // The client endpoint sends this client's calls to the second portal, whose CA file the
  // transport above was given.
  set.client_endpoint = fresh_connection.rest_endpoint();
  PortalClient other(config, store,
                     std::make_unique<HttpTransport>(false, HttpAgentOptions{fresh_connection.ca_file()}),
                     set, PortalSeams{&clock, portal.token_url(), backends});
  EXPECT_EQ(call_method(other, kUploadMethod, J::object()).error().kind, K::Network);
  EXPECT_EQ(fresh_connection.requests_for(kUploadMethod).size(), 1u);
  EXPECT_EQ(clock.slept_ms(), 0);
}

// A rejected token leads to one forced refresh and one repeat, and a second rejection ends the
// session. The client does not look at the expiry here: T1 still has an hour left, and only the
// portal's answer triggers the refresh.
TEST_F(PortalCall, RejectedTokenCostsOneRefreshAndOneRepeatThenSignsOut) {
  ASSERT_TRUE(save_tokens(store, fresh_set(), backends));
  portal.script("im.user.get", ScriptedReply::error("EXPIRED_TOKEN", "expired"));
  portal.script("im.user.get", ScriptedReply::result(R"({"id":7})"));
  script_refresh_ok("T2");
  auto c = client(fresh_set());
  auto r = call_method(*c, "im.user.get", J::object());
  ASSERT_TRUE(r) << format_api_error(r.error());
  auto reqs = portal.requests_for("im.user.get");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].form_value("auth"), "T1");
  EXPECT_EQ(reqs[1].form_value("auth"), "T2");
  EXPECT_EQ(portal.token_request_count("refresh_token"), 1u);
  EXPECT_EQ(load_tokens(store, backends).value()->access_token, "T2");

  // Rejected again after the forced refresh: the stored session is deleted.
  portal.set_method_reply("im.user.get", ScriptedReply::json(401, "Unauthorized"));
  script_refresh_ok("T3");
  EXPECT_EQ(call_method(*c, "im.user.get", J::object()).error().kind, K::LoginRequired);
  EXPECT_EQ(portal.token_request_count("refresh_token"), 2u);
  EXPECT_EQ(load_tokens(store, backends).value(), std::nullopt);
  EXPECT_EQ(clock.slept_ms(), 0);

  // The same with the portal's 200 reply naming the expired token, twice within one call.
  ASSERT_TRUE(save_tokens(store, fresh_set(), backends));
  // Also restarts the count of token requests, which is why a single one is expected below.
  portal.clear_requests();
  portal.set_method_reply("im.user.get", ScriptedReply::error("EXPIRED_TOKEN", "expired"));
  script_refresh_ok("T4");
  EXPECT_EQ(call_method(*c, "im.user.get", J::object()).error(), ApiError::login_required());
  reqs = portal.requests_for("im.user.get");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].form_value("auth"), "T4");
  EXPECT_EQ(portal.token_request_count("refresh_token"), 1u);
  EXPECT_EQ(load_tokens(store, backends).value(), std::nullopt);
  EXPECT_EQ(c->tokens().access_token, "T4") << "the set in the client stays";
}

// A rejected token is a clear answer that the upload was refused, unlike a 503 or a dropped
// connection, so here the upload may be sent a second time.
TEST_F(PortalCall, UploadWithARejectedTokenIsSentAgainAfterTheRefresh) {
  portal.script(std::string(kUploadMethod), ScriptedReply::error("INVALID_TOKEN", ""));
  portal.script(std::string(kUploadMethod), ScriptedReply::result("{}"));
  script_refresh_ok();
  auto c = client(fresh_set());
  EXPECT_TRUE(call_method(*c, kUploadMethod, J::object()));
  EXPECT_EQ(portal.requests_for(kUploadMethod).size(), 2u);
}

// A refresh happens when less than 60,000 ms are left: 59,999 refreshes and exactly 60,000 does
// not. A token that expired five seconds ago is refreshed too.
TEST_F(PortalCall, PreemptiveRefreshMarginIsSixtySecondsToTheMillisecond) {
  portal.set_method_reply("m", ScriptedReply::result("1"));
  portal.set_token_reply("refresh_token", ScriptedReply::json(200, test::token_reply_json("T2", "R2")));
  struct Case {
    std::int64_t left_ms;
    bool refreshed;
  } cases[] = {{59'999, true}, {60'000, false}, {61'000, false}, {-5'000, true}};
  for (const auto& c : cases) {
    TokenSet set = fresh_set();
    set.expires_at = 1'800'000'000;
    // Places the clock left_ms before the expiry, in milliseconds; a negative value puts it after
    // the expiry.
    clock.set_wall_ms(set.expires_at * 1000 - c.left_ms);
    auto before = portal.token_request_count();
    auto cl = client(set);
    ASSERT_TRUE(call_method(*cl, "m", J::object()));
    EXPECT_EQ(portal.token_request_count() - before, c.refreshed ? 1u : 0u) << c.left_ms;
  }
  // An expiry of 0 lies far in the past for this clock, so it always leads to a refresh; other
  // tests rely on this to force one.
  TokenSet zero = fresh_set();
  zero.expires_at = 0;
  auto before = portal.token_request_count();
  auto cl = client(zero);
  ASSERT_TRUE(call_method(*cl, "m", J::object()));
  EXPECT_EQ(portal.token_request_count() - before, 1u);
  TokenSet far = fresh_set();
  far.expires_at = INT64_MAX;  // must not overflow into "expired"
  before = portal.token_request_count();
  auto cf = client(far);
  ASSERT_TRUE(call_method(*cf, "m", J::object()));
  EXPECT_EQ(portal.token_request_count() - before, 0u);
}

// Each of these codes says that the session cannot be renewed, so the store is cleared and the
// user has to sign in. The stored set has the same refresh token R1 as the client, so there is no
// newer session to take over.
TEST_F(PortalCall, RefusedRefreshClearsTheStoreAndGivesLoginRequiredWithoutAPortalCall) {
  for (const char* code :
       {"invalid_grant", "invalid_token", "expired_token", "access_denied", "invalid_client"}) {
    // Saved again in each round because the round before has deleted it.
    ASSERT_TRUE(save_tokens(store, fresh_set(), backends));
    portal.script_token("refresh_token", ScriptedReply::error(code, "", 400));
    TokenSet expiring = fresh_set();
    expiring.expires_at = 0;
    auto c = client(expiring);
    EXPECT_EQ(call_method(*c, "m", J::object()).error().kind, K::LoginRequired) << code;
    EXPECT_EQ(load_tokens(store, backends).value(), std::nullopt) << code;
    EXPECT_EQ(c->tokens(), expiring) << "the set in the client stays";
  }
  EXPECT_EQ(portal.requests_for("m").size(), 0u);
}

// Another client on the same session refreshed first: its refresh token made ours invalid, and the file
// it has just written holds the newer session, which is taken instead of deleted.
TEST_F(PortalCall, ARefusedRefreshTakesTheSessionAnotherProcessJustWroteInsteadOfDeletingIt) {
  TokenSet newer = fresh_set("T-other");
  newer.refresh_token = "R-other";
  ASSERT_TRUE(save_tokens(store, newer, backends));
  portal.script_token("refresh_token", ScriptedReply::error("invalid_grant", "", 400));
  portal.set_method_reply("m", ScriptedReply::result("1"));
  TokenSet expiring = fresh_set();
  expiring.expires_at = 0;
  auto c = client(expiring);
  ASSERT_TRUE(call_method(*c, "m", J::object()));
  EXPECT_EQ(portal.requests_for("m").at(0).form_value("auth"), "T-other");
  EXPECT_EQ(load_tokens(store, backends).value(), newer) << "the newer session file was kept";
  EXPECT_EQ(c->tokens(), newer);
  // The set taken over is still valid for an hour, so the call uses it directly and the one
  // refused refresh remains the only token request.
  EXPECT_EQ(portal.token_request_count(), 1u);
}

// An error code outside the refusing ones says nothing about the session, so it is treated like a
// network failure: three requests, sleeps of 400 and 800 ms, and the stored tokens stay.
TEST_F(PortalCall, FailedRefreshIsANetworkErrorRetriedInThePreemptiveStep) {
  ASSERT_TRUE(save_tokens(store, fresh_set(), backends));
  portal.set_token_reply("refresh_token", ScriptedReply::error("temporarily_unavailable", "later", 503));
  TokenSet expiring = fresh_set();
  expiring.expires_at = 0;
  auto c = client(expiring);
  auto r = call_method(*c, "m", J::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::network("OAuth-сервер: temporarily_unavailable: later"));
  EXPECT_EQ(portal.token_request_count(), 3u);
  EXPECT_EQ(clock.slept_ms(), 400 + 800);
  EXPECT_TRUE(load_tokens(store, backends).value().has_value()) << "a failed refresh keeps the session";
}

TEST_F(PortalCall, RefreshWhoseSaveFailsStillInstallsTheNewTokens) {
  // A plain file stands where the store path needs a directory, so the save cannot succeed.
  test::write_file(dir / "blocker", "");
  store.file = dir / "blocker" / "accounts" / "tokens.dpapi";
  script_refresh_ok("T2");
  portal.set_method_reply("m", ScriptedReply::result("1"));
  TokenSet expiring = fresh_set();
  expiring.expires_at = 0;
  auto c = client(expiring);
  // The call must go on with T2 although it was not saved, because the new set is already in the
  // client.
  ASSERT_TRUE(call_method(*c, "m", J::object()));
  EXPECT_EQ(portal.requests_for("m").at(0).form_value("auth"), "T2");
  EXPECT_EQ(c->tokens().access_token, "T2");
}

// A refresh on a full disk: the portal has already replaced the refresh token, so the new set must
// reach the store later, or the next start signs the user out with the old one.
TEST_F(PortalCall, TokensARefreshCouldNotSaveAreKeptAndSavedAtTheNextChance) {
  test::FakeCredentialStore credentials;
  // Two failures cover the save during the refresh and the first save_unsaved_tokens below; the
  // third write succeeds.
  credentials.failing_writes = 2;
  backends.credentials = &credentials;
  // Without a file path the tokens go to the credential store, whose failures the test controls.
  store.file.reset();
  script_refresh_ok("T2");
  portal.set_method_reply("m", ScriptedReply::result("1"));
  TokenSet expiring = fresh_set();
  expiring.expires_at = 0;
  auto c = client(expiring);
  ASSERT_TRUE(call_method(*c, "m", J::object()));
  EXPECT_TRUE(credentials.entries.empty());
  EXPECT_TRUE(c->has_unsaved_tokens());

  auto again = save_unsaved_tokens(*c);
  ASSERT_FALSE(again) << "the store still fails";
  EXPECT_EQ(again.error().kind, K::TokenStore);
  EXPECT_TRUE(c->has_unsaved_tokens());

  ASSERT_TRUE(save_unsaved_tokens(*c));
  auto stored = load_tokens(store, backends);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->refresh_token, "R2");
  EXPECT_EQ((*stored)->access_token, "T2");
  EXPECT_FALSE(c->has_unsaved_tokens());

  credentials.failing_writes = 1;
  EXPECT_TRUE(save_unsaved_tokens(*c)) << "nothing left to save writes nothing";
  // A write would have used up the failure, so a count that is still 1 shows that none was tried.
  EXPECT_EQ(credentials.failing_writes, 1);
}

// Four threads find the token with 30 seconds left, inside the 60-second margin. The delayed
// answer gives them time to meet in the refresh, yet only one may ask; the others wait and use its
// result, since a second request would send a refresh token that has been replaced.
TEST_F(PortalCall, ConcurrentCallersWithAnExpiringTokenCauseOneTokenRequest) {
  portal.set_token_reply("refresh_token", ScriptedReply::json(200, test::token_reply_json("T2", "R2"))
                                              .with_delay(std::chrono::milliseconds(300)));
  portal.set_method_reply("m", ScriptedReply::result("1"));
  TokenSet expiring = fresh_set();
  expiring.expires_at = kNowMs / 1000 + 30;
  auto c = client(expiring);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { EXPECT_TRUE(call_method(*c, "m", J::object())); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(portal.token_request_count(), 1u);
  for (const auto& r : portal.requests_for("m")) EXPECT_EQ(r.form_value("auth"), "T2");
}

// The set in the client takes the new user id whether or not the save works; only the result tells
// the caller about the store.
TEST_F(PortalCall, StoreUserIdSavesTheWholeSetAndReportsAFailedSave) {
  auto c = client(fresh_set());
  ASSERT_TRUE(store_user_id(*c, 99));
  EXPECT_EQ(c->tokens().user_id, 99);
  EXPECT_EQ(load_tokens(store, backends).value()->user_id, 99);

  test::write_file(dir / "blocker", "");
  store.file = dir / "blocker" / "x" / "tokens.dpapi";
  auto broken = client(fresh_set());
  auto r = store_user_id(*broken, 5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::TokenStore);
  // The prefix appears twice because the error text from the store already starts with it and
  // format_api_error adds its own.
  EXPECT_TRUE(format_api_error(r.error()).starts_with("хранилище токенов: хранилище токенов: "));
  EXPECT_EQ(broken->tokens().user_id, 5);
}

// Captures what the process writes to standard error (where the log goes) while `fn` runs.
template <typename Fn>
std::string captured_stderr(Fn&& fn) {
  test::TempDir d;
  // Text buffered before the capture goes to the old target first; otherwise it would land in the
  // file.
  std::fflush(stderr);
  // The redirection works on descriptor 2, so it also catches output that does not go through
  // stdio. It applies to the whole process, so what other threads write meanwhile is captured too.
  int saved = ::dup(2);
  FILE* f = std::fopen((d / "err").c_str(), "w");
  ::dup2(::fileno(f), 2);
  fn();
  // Must come before descriptor 2 is restored, or text still buffered would miss the file.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::fclose(f);
  // The file has to be read here, while the temporary directory still exists.
  return test::read_file(d / "err");
}

// Drives one call through all the warnings: the save after the refresh fails, then a dropped
// connection and a 503 are each retried before the third request succeeds. The retry number runs
// on across both kinds of failure, hence 1 and then 2. Every secret has a unique text so that a
// search of the log finds it wherever it leaks.
TEST_F(PortalCall, RetryAndRefreshWarningsNeverCarrySecrets) {
  config.client_secret = "CLIENT-SECRET-X";
  test::write_file(dir / "blocker", "");
  store.file = dir / "blocker" / "tokens.dpapi";  // the save after the refresh fails and is logged
  portal.script_token("refresh_token",
                      ScriptedReply::json(200, test::token_reply_json("NEW-ACCESS-X", "NEW-REFRESH-X")));
  portal.script("m", ScriptedReply::dropped());
  portal.script("m", ScriptedReply::json(503, "{}"));
  portal.script("m", ScriptedReply::result("1"));
  TokenSet expiring = fresh_set("OLD-ACCESS-X");
  expiring.refresh_token = "OLD-REFRESH-X";
  expiring.expires_at = 0;
  auto c = client(expiring);
  std::string log = captured_stderr([&] { EXPECT_TRUE(call_method(*c, "m", J{{"text", "BODY-TEXT-X"}})); });
  for (const char* line : {"сеть при m: сетевая ошибка: ", "; повтор 1", "HTTP 503 при m; повтор 2",
                           "не удалось сохранить обновлённые токены: хранилище токенов: "})
    EXPECT_NE(log.find(line), std::string::npos) << line << " not in: " << log;
  for (const char* secret : {"CLIENT-SECRET-X", "NEW-ACCESS-X", "NEW-REFRESH-X", "OLD-ACCESS-X",
                             "OLD-REFRESH-X", "BODY-TEXT-X", "/oauth/token"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in: " << log;
}

// A call made while the thread's abandon condition holds gives way within a check interval: one
// request, no retry, no warning, and the client goes on as before.
TEST_F(PortalCall, CallGivesWayAtOnceWhenTheAbandonConditionHolds) {
  portal.set_method_reply("hung", ScriptedReply::silence());
  portal.set_method_reply("m", ScriptedReply::result("1"));
  auto c = client(fresh_set());
  std::atomic<bool> command{false};
  std::thread click([&] {
    // The condition may turn true only after the request has reached the portal; otherwise the
    // call would stop before sending anything and the test would not cover a waiting request.
    ASSERT_TRUE(portal.wait_for_requests(1, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    command = true;
  });
  std::chrono::steady_clock::time_point given_up;
  std::string log = captured_stderr([&] {
    // The condition applies while this object lives, so it ends together with the captured block.
    AbandonWhen gives_way([&] { return command.load(); });
    auto r = call_method(*c, "hung", J::object());
    given_up = std::chrono::steady_clock::now();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ApiError::abandoned());
  });
  click.join();
  const auto hung = portal.requests_for("hung");
  ASSERT_EQ(hung.size(), 1u);
  // Measured from the arrival of the request: 200 ms until the flag is set, plus 150 ms for the
  // call to notice it.
  EXPECT_LT(given_up - hung[0].at, std::chrono::milliseconds(200 + 150));
  EXPECT_EQ(clock.slept_ms(), 0);
  EXPECT_EQ(log.find("повтор"), std::string::npos) << log;
  {
    // Here the condition holds from the start, so the call must end before it sends a request. The
    // same call after this block succeeds, which shows that giving way leaves nothing behind in
    // the client.
    AbandonWhen gives_way([] { return true; });
    EXPECT_EQ(call_method(*c, "m", J::object()).error(), ApiError::abandoned());
  }
  EXPECT_TRUE(portal.requests_for("m").empty()) << "nothing goes out while a command waits";
  EXPECT_TRUE(call_method(*c, "m", J::object()));
}

// A token refresh is never cut off: the grant may be used up by a request whose answer is lost.
TEST_F(PortalCall, TokenRefreshRunsToItsEndWhileACallWouldGiveWay) {
  script_refresh_ok("T2");
  portal.set_method_reply("m", ScriptedReply::result("1"));
  TokenSet expiring = fresh_set();
  expiring.expires_at = 0;
  auto c = client(expiring);
  bool asked_during_refresh = false;
  {
    // Turns true as soon as the token request has arrived, so it holds while the refresh is still
    // waiting for its answer. The refresh must finish and keep T2, and the call gives way only
    // afterwards, before "m" is sent.
    AbandonWhen gives_way([&] { return asked_during_refresh = portal.token_request_count() > 0; });
    EXPECT_EQ(call_method(*c, "m", J::object()).error(), ApiError::abandoned());
  }
  EXPECT_EQ(portal.token_request_count(), 1u);
  EXPECT_EQ(c->tokens().access_token, "T2") << "the refreshed set was kept";
  EXPECT_TRUE(portal.requests_for("m").empty());
}

TEST(PortalClientFixtureUse, CallsReachTheFakePortalWithTheFixtureToken) {
  FakePortal portal;
  ASSERT_TRUE(portal.ok()) << portal.error();
  test::PortalClientFixture f(portal);
  portal.script("im.user.get", ScriptedReply::result(R"({"id":7})"));
  EXPECT_EQ(call_method(f.client(), "im.user.get", J::object()).value(), (J{{"id", 7}}));
  EXPECT_EQ(portal.requests_for("im.user.get").at(0).form_value("auth"), "test-access");
}

// The prefixes are part of what the user sees, so each kind is compared as a full text. A worker
// error adds nothing of its own: it passes on the API or cache text, or the plain message.
TEST(ApiErrorText, EveryVariantAndTheWorkerError) {
  EXPECT_EQ(format_api_error(ApiError::login_required()), "нужен вход через Telvara");
  EXPECT_EQ(format_api_error(ApiError::insufficient_scope("a: b")), "недостаточно прав: a: b");
  EXPECT_EQ(format_api_error(ApiError::portal("C", "D")), "Telvara: C: D");
  EXPECT_EQ(format_api_error(ApiError::http(500, "")), "HTTP 500: ");
  EXPECT_EQ(format_api_error(ApiError::network("x")), "сеть: x");
  EXPECT_EQ(format_api_error(ApiError::format("x")), "формат ответа: x");
  EXPECT_EQ(format_api_error(ApiError::token_store("x")), "хранилище токенов: x");
  EXPECT_EQ(format_api_error(ApiError::config("x")), "конфигурация: x");
  EXPECT_EQ(format_api_error(ApiError::token_expired()), "токен истёк");
  EXPECT_EQ(format_worker_error(WorkerError::api(ApiError::network("x"))), "сеть: x");
  EXPECT_EQ(format_worker_error(WorkerError::other("plain")), "plain");
  CacheError ce = CacheError::io("disk");
  EXPECT_EQ(format_worker_error(WorkerError::cache(ce)), format_cache_error(ce));
}

}  // namespace
}  // namespace qov
