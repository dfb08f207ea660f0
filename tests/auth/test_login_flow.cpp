// The whole sign-in over real sockets: the authorize page of a fake HTTPS portal redirects a test
// browser to the loopback callback, the code is exchanged at the fake token endpoint, and the token
// set is saved to and loaded from the session file.
#include <gtest/gtest.h>

#include <httplib.h>

#include <future>
#include <memory>
#include <mutex>

#include "auth/browser_opener.hpp"
#include "auth/login.hpp"
#include "auth/login_test_client.hpp"
#include "auth/oauth_endpoint.hpp"
#include "auth/token_store.hpp"
#include "support/fake_portal.hpp"
#include "support/temp_dir.hpp"
#include "transport/http_transport.hpp"
#include "util/url.hpp"

namespace qov {
namespace {

using namespace std::chrono_literals;

struct BrowserVisit {
  int authorize_status = 0;
  std::string location;
  int callback_status = 0;
  std::string callback_page;
};

// Stands in for the user's browser: opens the authorize page, follows its redirect by hand (the
// portal is https, the callback plain http on loopback) and reports what it saw.
class TestBrowser final : public UrlOpener {
 public:
  explicit TestBrowser(std::filesystem::path ca_file) : ca_file_(std::move(ca_file)) {}

  bool shell_open_url(const std::string& url) override {
    BrowserVisit visit;
    auto target = Url::parse(url);
    if (!target) return finish(visit, false);
    httplib::SSLClient portal(std::string(target->host().value_or("")),
                              target->port_or_known_default().value_or(443));
    // Certificate checks stay on with the portal's own CA file as the root, so a portal whose
    // certificate does not chain to it fails the visit.
    portal.set_ca_cert_path(ca_file_.c_str());
    portal.enable_server_certificate_verification(true);
    auto page = portal.Get(target->path() + "?" + std::string(target->query().value_or("")));
    if (!page) return finish(visit, false);
    visit.authorize_status = page->status;
    // httplib does not follow redirects unless told to, so the 302 and its Location are still
    // visible here.
    visit.location = page->get_header_value("Location");
    auto callback = Url::parse(visit.location);
    if (!callback || callback->scheme() != "http") return finish(visit, false);
    // Raw request: the callback query must arrive exactly as the portal wrote it.
    const std::string reply =
        test::roundtrip(callback->port_or_known_default().value_or(80),
                        "GET " + callback->path() + "?" + std::string(callback->query().value_or("")) +
                            " HTTP/1.1\r\nHost: " + std::string(callback->host().value_or("")) + "\r\n\r\n");
    const auto head_end = reply.find("\r\n\r\n");
    if (head_end == std::string::npos) return finish(visit, false);
    // "HTTP/1.1 " takes nine characters, so the three at offset 9 are the status: "HTTP/1.1 200
    // OK" gives 200.
    visit.callback_status = std::stoi(reply.substr(9, 3));
    visit.callback_page = reply.substr(head_end + 4);
    return finish(visit, true);
  }
  bool open_url_fallback(const std::string&) override { return false; }

  std::future<BrowserVisit> visited() { return visit_.get_future(); }

 private:
  // Each return path of shell_open_url comes through here, so the waiting test gets a visit even
  // after a failure, with the fields not reached left at zero or empty. A promise takes one value
  // and a second set_value throws, so one TestBrowser serves one opening.
  bool finish(BrowserVisit visit, bool ok) {
    visit_.set_value(std::move(visit));
    return ok;
  }
  std::filesystem::path ca_file_;
  std::promise<BrowserVisit> visit_;
};

TEST(LoginFlow, browser_sign_in_ends_with_a_saved_token_set_that_loads_back) {
  test::FakePortal portal;
  ASSERT_TRUE(portal.ok()) << portal.error();
  test::TempDir dir{"qov-login-flow"};

  OAuthConfig config;
  config.portal = portal.base_url();
  config.client_id = "app.local.1";
  config.client_secret = "the-secret";
  // Port 0 lets the system pick a free port; the real one is read from the listener after
  // prepare_login.
  config.redirect_uri = "http://127.0.0.1:0/auth/callback";

  auto login = prepare_login(config, 20s);
  ASSERT_TRUE(login.has_value()) << format_oauth_error(login.error());
  const std::string redirect =
      "http://127.0.0.1:" + std::to_string(login->listener.local_port()) + "/auth/callback";

  // The portal sends the browser back with the code and whatever state it was given.
  portal.route("GET", "/oauth/authorize/", [&](const test::RecordedRequest& req) {
    return test::ScriptedReply::redirect(
        302, redirect + "?code=auth-code-1&state=" + form_urlencode(req.form_value("state").value_or("")));
  });
  portal.script_token(
      "authorization_code",
      test::ScriptedReply::json(200, test::token_reply_json("access-1", "refresh-1", 3600, "", 42)));

  auto browser = std::make_shared<TestBrowser>(portal.ca_file());
  auto visited = browser->visited();
  // shell_open_url returns only once the callback has been answered, and await_login_redirect does
  // that on the next line, so the opening must not hold up this thread.
  start_login_browser(login->authorize_url, browser);
  auto code = await_login_redirect(std::move(*login));
  ASSERT_TRUE(code.has_value()) << format_oauth_error(code.error());
  EXPECT_EQ(*code, "auth-code-1");

  // The code can arrive here before the browser has read its page, so the visit is waited for,
  // with a limit that keeps a lost one from hanging the test.
  ASSERT_EQ(visited.wait_for(10s), std::future_status::ready);
  const BrowserVisit visit = visited.get();
  EXPECT_EQ(visit.authorize_status, 302);
  EXPECT_EQ(visit.callback_status, 200);
  EXPECT_NE(visit.callback_page.find("<h2>Вход выполнен</h2>"), std::string::npos);

  const auto authorize = portal.requests();
  ASSERT_FALSE(authorize.empty());
  EXPECT_EQ(authorize.front().path, "/oauth/authorize/");
  // The redirect address is not among the parameters sent: the portal sees the client and the
  // state alone.
  EXPECT_EQ(authorize.front().form_names(), (std::vector<std::string>{"client_id", "state"}));
  EXPECT_EQ(authorize.front().form_value("client_id"), "app.local.1");

  HttpTransport transport{false, HttpAgentOptions{portal.ca_file()}};
  ManualClock clock(1'750'000'000'000);
  TokenEndpoint endpoint;
  endpoint.url = portal.token_url();
  endpoint.clock = &clock;
  auto tokens = exchange_code(config, transport, *code, endpoint);
  ASSERT_TRUE(tokens.has_value()) << format_oauth_error(tokens.error());
  EXPECT_EQ(tokens->access_token, "access-1");
  EXPECT_EQ(tokens->refresh_token, "refresh-1");
  EXPECT_EQ(tokens->user_id, 42);
  EXPECT_EQ(tokens->portal, portal.base_url());
  const auto token_requests = portal.token_requests();
  ASSERT_EQ(token_requests.size(), 1u);
  EXPECT_EQ(token_requests[0].form_value("code"), "auth-code-1");
  EXPECT_EQ(token_requests[0].form_value("client_secret"), "the-secret");

  SecretboxSessionCipher cipher(dir / "session.key");
  // With a cipher and no credential store, the token set goes to the session file in the temporary
  // directory and the system's entry is left alone.
  TokenStoreBackends backends{&cipher, nullptr, system_uuid_source()};
  TokenStore store{config.portal, portal_host_key(config.portal), session_file_path(dir.path(), "127.0.0.1")};
  ASSERT_TRUE(save_tokens(store, *tokens, backends).has_value());
  auto loaded = load_tokens(store, backends);
  ASSERT_TRUE(loaded.has_value()) << format_oauth_error(loaded.error());
  // Two layers are checked: the outer value says that loading worked, the inner one that a token
  // set was found. Nothing stored would be a success holding nullopt.
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ(**loaded, *tokens);
}

TEST(LoginFlow, portal_refusal_in_the_browser_ends_the_sign_in_without_a_token_request) {
  test::FakePortal portal;
  ASSERT_TRUE(portal.ok()) << portal.error();
  OAuthConfig config;
  // The extra slash must not reach the authorize URL, or the route set below would not match.
  config.portal = portal.base_url() + "/";
  config.client_id = "app";
  config.client_secret = "s";
  config.redirect_uri = "http://localhost:0/auth/callback";
  auto login = prepare_login(config, 20s);
  ASSERT_TRUE(login.has_value()) << format_oauth_error(login.error());
  const std::string redirect =
      "http://127.0.0.1:" + std::to_string(login->listener.local_port()) + "/auth/callback";
  portal.route("GET", "/oauth/authorize/", [&](const test::RecordedRequest& req) {
    return test::ScriptedReply::redirect(
        302, redirect + "?error=access_denied&error_description=" + form_urlencode("Пользователь отказал") +
                 "&state=" + req.form_value("state").value_or(""));
  });
  auto browser = std::make_shared<TestBrowser>(portal.ca_file());
  auto visited = browser->visited();
  start_login_browser(login->authorize_url, browser);
  auto code = await_login_redirect(std::move(*login));
  ASSERT_FALSE(code.has_value());
  // The error text joins code and description with a colon, while the page shown to the browser
  // joins them with a space.
  EXPECT_EQ(format_oauth_error(code.error()),
            "вход через Telvara отклонён: access_denied: Пользователь отказал");
  ASSERT_EQ(visited.wait_for(10s), std::future_status::ready);
  const BrowserVisit visit = visited.get();
  EXPECT_EQ(visit.callback_status, 400);
  EXPECT_NE(visit.callback_page.find("Портал не завершил вход: access_denied Пользователь отказал"),
            std::string::npos);
  EXPECT_EQ(portal.token_request_count(), 0u);
}

}  // namespace
}  // namespace qov
