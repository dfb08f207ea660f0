// The sign-in callback server over real loopback sockets, driven by raw clients.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "auth/login.hpp"
#include "auth/login_test_client.hpp"

namespace qov {
namespace {

using namespace std::chrono_literals;
using test::expected_reply;
using test::RawClient;
using test::roundtrip;
using test::status_line;

// Drives prepare_login and await_login_redirect with hand-written HTTP requests and checks the
// replies as well as the result. Most tests call start_waiting, which binds a port and waits on
// another thread, then talk to that port through RawClient or roundtrip, and take the future's
// result last. A request ends the wait only if it carries the state issued for that sign-in
// together with a code or a portal error. The timing tests play two limits against each other: the
// deadline of the whole wait and the two seconds each connection has for its request head.
OAuthConfig make_config(std::string redirect_uri) {
  OAuthConfig c;
  c.portal = "https://portal.example";
  c.client_id = "app.test";
  c.client_secret = "secret";
  c.redirect_uri = std::move(redirect_uri);
  return c;
}

// A port of 0 means that prepare_login failed and the future is empty, so tests check the port
// before using the rest. A future from std::async blocks in its destructor until the task ends, so
// a test that leaves early still sits out the wait.
struct Waiting {
  std::uint16_t port = 0;
  std::string state;
  std::future<std::expected<std::string, OAuthError>> result;
};

// Prepares a sign-in on an ephemeral port and starts waiting for it on another thread.
Waiting start_waiting(std::chrono::milliseconds wait,
                      std::string redirect = "http://127.0.0.1:0/auth/callback") {
  auto login = prepare_login(make_config(std::move(redirect)), wait);
  if (!login) {
    // ASSERT macros need a function returning void, so the failure is recorded by hand and the
    // empty Waiting tells the caller to stop.
    ADD_FAILURE() << "prepare_login: " << login.error().text;
    return {};
  }
  Waiting w;
  // Port and state are copied out before the login is moved into the task below.
  w.port = login->listener.local_port();
  w.state = login->state;
  // The async policy is required: a deferred task would start only at get(), while the clients
  // need their answers before that. The lambda is mutable because it moves the login out of its
  // own capture.
  w.result = std::async(std::launch::async,
                        [l = std::move(*login)]() mutable { return await_login_redirect(std::move(l)); });
  return w;
}

// Yes when nothing listens on the port any more.
bool port_is_closed(std::uint16_t port) {
  return !RawClient(port).connected();
}

// Values go into the query unescaped, so pass only characters that need no encoding. The closing
// blank line completes the head, so the server need not wait for more.
std::string good_callback(const std::string& state, const std::string& code) {
  return "GET /auth/callback?code=" + code + "&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

TEST(LoginLoopback, code_ends_the_wait_with_the_done_page_and_the_listener_closes) {
  Waiting w = start_waiting(20s);
  ASSERT_NE(w.port, 0);
  const std::string reply = roundtrip(w.port, good_callback(w.state, "the-code"));
  EXPECT_EQ(reply,
            expected_reply("200 OK", "Вход выполнен", "Можно закрыть эту вкладку и вернуться в Qov Zura."));
  auto r = w.result.get();
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(*r, "the-code");
  // Asked after get(), since the client can have its page before the server has finished closing.
  EXPECT_TRUE(port_is_closed(w.port));
}

TEST(LoginLoopback, stray_and_forged_requests_are_answered_and_the_wait_goes_on) {
  Waiting w = start_waiting(20s);
  ASSERT_NE(w.port, 0);
  struct Case {
    std::string request;
    std::string status;
    std::string heading;
    std::string paragraph;
  };
  // The cases pin the order of the checks. HEAD with the right state still gets 405, so the method
  // outranks the state; an error with a wrong or absent state gets the state page, so a forged
  // refusal cannot end the sign-in. The right state with neither code nor error is merely not
  // found. The POST body is 13 characters of "code=x&state=" plus 12 of the state, matching its
  // Content-Length of 25.
  const std::vector<Case> cases = {
      {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "404 Not Found", "Не найдено", ""},
      {"HEAD /auth/callback?code=x&state=" + w.state + " HTTP/1.1\r\n\r\n", "405 Method Not Allowed",
       "Метод не поддерживается", ""},
      {"POST /auth/callback HTTP/1.1\r\nContent-Length: 25\r\n\r\ncode=x&state=" + w.state.substr(0, 12),
       "405 Method Not Allowed", "Метод не поддерживается", ""},
      {good_callback(std::string(64, '0'), "forged"), "400 Bad Request", "Неверный state",
       "Запрос отклонён."},
      {"GET /auth/callback?code=forged HTTP/1.1\r\n\r\n", "400 Bad Request", "Неверный state",
       "Запрос отклонён."},
      {"GET /auth/callback?error=access_denied&state=wrong HTTP/1.1\r\n\r\n", "400 Bad Request",
       "Неверный state", "Запрос отклонён."},
      {"GET /auth/callback?error=access_denied HTTP/1.1\r\n\r\n", "400 Bad Request", "Неверный state",
       "Запрос отклонён."},
      {"GET /auth/callback?state=" + w.state + " HTTP/1.1\r\n\r\n", "404 Not Found", "Не найдено", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(roundtrip(w.port, c.request), expected_reply(c.status, c.heading, c.paragraph));
  }
  // A zero wait only polls: timeout means the task is still running, so none of the cases ended
  // it.
  EXPECT_EQ(w.result.wait_for(0ms), std::future_status::timeout);
  // An absolute target naming another host still counts as the callback.
  roundtrip(w.port,
            "GET http://elsewhere.example/auth/callback?state=" + w.state + "&code=real HTTP/1.1\r\n\r\n");
  auto r = w.result.get();
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(*r, "real");
}

TEST(LoginLoopback, portal_error_ends_the_sign_in_with_and_without_description) {
  struct Case {
    std::string query;
    std::string text;
    std::string paragraph;
  };
  // The same description is kept raw in the error and escaped in the page: %3Cno%3E becomes <no>
  // in the text and &lt;no&gt; in the HTML. Without a description the separator stays, hence the
  // trailing space in both strings.
  const std::vector<Case> cases = {
      {"error=access_denied&error_description=%3Cno%3E", "access_denied: <no>",
       "Портал не завершил вход: access_denied &lt;no&gt;"},
      {"error=server_error", "server_error: ", "Портал не завершил вход: server_error "},
      {"error=%22x%22&error_description=a%3Cb", "\"x\": a<b",
       "Портал не завершил вход: &quot;x&quot; a&lt;b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // A portal error ends the wait and closes the listener, so each case needs a sign-in of its
    // own.
    Waiting w = start_waiting(20s);
    ASSERT_NE(w.port, 0);
    const std::string reply =
        roundtrip(w.port, "GET /auth/callback?state=" + w.state + "&" + c.query + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply, expected_reply("400 Bad Request", "Вход не выполнен", c.paragraph));
    auto r = w.result.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, OAuthError::Kind::Rejected);
    EXPECT_EQ(r.error().text, c.text);
    EXPECT_TRUE(port_is_closed(w.port));
  }
}

TEST(LoginLoopback, silent_connection_gets_the_unreadable_page_after_the_read_timeout) {
  Waiting w = start_waiting(20s);
  ASSERT_NE(w.port, 0);
  RawClient silent(w.port);
  ASSERT_TRUE(silent.connected());
  const auto start = std::chrono::steady_clock::now();
  const std::string reply = silent.read_all();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(reply, expected_reply("400 Bad Request", "Некорректный запрос", ""));
  // The limit is 2000 ms, but the server may start counting before this test takes its start time,
  // so the lower bound leaves 100 ms of slack.
  EXPECT_GE(waited, 1900ms);
  EXPECT_LT(waited, 5000ms);
  roundtrip(w.port, good_callback(w.state, "after-silence"));
  auto r = w.result.get();
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(*r, "after-silence");
}

TEST(LoginLoopback, client_trickling_one_byte_per_second_does_not_outlive_the_deadline) {
  const auto start = std::chrono::steady_clock::now();
  Waiting w = start_waiting(2500ms);
  ASSERT_NE(w.port, 0);
  std::atomic<bool> stop{false};
  std::thread trickler([&] {
    RawClient c(w.port);
    const std::string request = good_callback(w.state, "slow");
    // The request is 129 bytes long, so at one byte per second it would take over two minutes, far
    // past the 2500 ms deadline.
    for (char ch : request) {
      if (stop || !c.send(std::string_view(&ch, 1))) break;
      // The second is slept in slices of 100 ms so that the thread notices stop quickly.
      for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  auto status = w.result.wait_for(6s);
  // The thread is stopped and joined before the assertion, because a failed ASSERT returns from
  // the test and destroying a joinable std::thread terminates the program.
  stop = true;
  trickler.join();
  ASSERT_EQ(status, std::future_status::ready) << "the wait outlived its deadline";
  auto r = w.result.get();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, OAuthError::Kind::Rejected);
  EXPECT_EQ(r.error().text, "таймаут ожидания входа (браузер не вернул code)");
  EXPECT_LT(took, 4000ms);
}

// This client sends nothing at all, so the deadline cuts it off. A request already begun by then
// is treated differently and read on, as the later test with two halves shows.
TEST(LoginLoopback, silent_connection_near_the_deadline_is_cut_at_the_deadline_not_after_the_read_timeout) {
  const auto start = std::chrono::steady_clock::now();
  Waiting w = start_waiting(600ms);
  ASSERT_NE(w.port, 0);
  RawClient silent(w.port);
  ASSERT_TRUE(silent.connected());
  auto status = w.result.wait_for(5s);
  ASSERT_EQ(status, std::future_status::ready);
  const auto took = std::chrono::steady_clock::now() - start;
  auto r = w.result.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "таймаут ожидания входа (браузер не вернул code)");
  EXPECT_LT(took, 1500ms);  // the read limit alone would have held it for 2000 ms
}

TEST(LoginLoopback, slow_drip_and_fifty_idle_clients_do_not_hold_up_the_real_callback) {
  Waiting w = start_waiting(20s);
  ASSERT_NE(w.port, 0);
  // Connected first: a client sending a byte every 1.5 s, then fifty that send nothing.
  auto drip = std::make_unique<RawClient>(w.port);
  ASSERT_TRUE(drip->connected());
  std::atomic<bool> stop{false};
  std::thread dripping([&] {
    // The state is wrong on purpose: even a completed request from this client could not end the
    // wait in place of the real callback.
    const std::string request = good_callback(std::string(64, '0'), "forged");
    for (char ch : request) {
      if (stop || !drip->send(std::string_view(&ch, 1))) break;
      for (int i = 0; i < 15 && !stop; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  // Holding the clients here keeps their connections open until the test ends.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 50; ++i) {
    idle.push_back(std::make_unique<RawClient>(w.port));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  // Timing starts once every client is connected, so it covers the real callback alone.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(status_line(roundtrip(w.port, good_callback(w.state, "real"))), "HTTP/1.1 200 OK");
  auto status = w.result.wait_for(3s);
  const auto took = std::chrono::steady_clock::now() - start;
  stop = true;
  dripping.join();
  ASSERT_EQ(status, std::future_status::ready) << "the real callback was held up";
  auto r = w.result.get();
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(*r, "real");
  // Served one after another, the 51 earlier clients could cost 2 s each, about 102 s. Finishing
  // within a second shows that they do not queue ahead of the callback.
  EXPECT_LT(took, 1000ms);
}

TEST(LoginLoopback, each_connection_has_one_budget_for_its_whole_head) {
  Waiting w = start_waiting(20s);
  ASSERT_NE(w.port, 0);
  // A byte every 500 ms never hits a per-read limit; the whole head still gets 2 s.
  RawClient drip(w.port);
  ASSERT_TRUE(drip.connected());
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> stop{false};
  std::thread dripping([&] {
    // The state is the right one, so the pending wait checked below shows that a head cut short
    // yields no code.
    const std::string request = good_callback(w.state, "late");
    // Bytes leave at about 0, 500, 1000 and 1500 ms, so four of them, "GET ", arrive within the 2
    // s budget.
    for (char ch : request) {
      if (stop || !drip.send(std::string_view(&ch, 1))) break;
      for (int i = 0; i < 5 && !stop; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  const std::string reply = drip.read_all(5s);
  const auto took = std::chrono::steady_clock::now() - start;
  stop = true;
  dripping.join();
  EXPECT_EQ(status_line(reply), "HTTP/1.1 404 Not Found")
      << "the head is cut after \"GET \": no callback path";
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 3000ms);
  EXPECT_EQ(w.result.wait_for(0ms), std::future_status::timeout);
  roundtrip(w.port, good_callback(w.state, "after"));
  // value_or turns a failed sign-in into a readable mismatch instead of reading a value that is
  // not there.
  EXPECT_EQ(w.result.get().value_or("<error>"), "after");
}

TEST(LoginLoopback, callback_begun_before_the_deadline_is_read_to_its_end_and_yields_the_code) {
  const auto start = std::chrono::steady_clock::now();
  Waiting w = start_waiting(600ms);
  ASSERT_NE(w.port, 0);
  // Times are absolute from start, so delays do not add up. The connection opens at 300 ms and its
  // budget runs to about 2300 ms; the second half, sent at 1800 ms, falls after the 600 ms
  // deadline but inside that budget.
  std::this_thread::sleep_until(start + 300ms);
  RawClient c(w.port);
  ASSERT_TRUE(c.connected());
  const std::string request = good_callback(w.state, "just-in-time");
  const std::size_t half = request.size() / 2;
  ASSERT_TRUE(c.send(std::string_view(request).substr(0, half)));
  // The second half comes 1.2 s after the deadline, within the connection's own 2 s.
  std::this_thread::sleep_until(start + 1800ms);
  ASSERT_TRUE(c.send(std::string_view(request).substr(half)));
  EXPECT_EQ(status_line(c.read_all(3s)), "HTTP/1.1 200 OK");
  auto r = w.result.get();
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(*r, "just-in-time");
  EXPECT_TRUE(port_is_closed(w.port));
}

TEST(LoginLoopback, deadline_without_callback_gives_timeout_and_frees_the_port) {
  // The manual clock moves 15 ms per accept poll, so the full 180 s pass at once.
  ManualClock clock;
  // Both calls take the same clock, so the deadline and the polls that run towards it are measured
  // alike. At 15 ms per poll, 180 s is 12,000 polls.
  auto login = prepare_login(make_config("http://127.0.0.1:0/auth/callback"), kLoginWait, clock);
  ASSERT_TRUE(login.has_value()) << login.error().text;
  const std::uint16_t port = login->listener.local_port();
  auto r = await_login_redirect(std::move(*login), clock);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, OAuthError::Kind::Rejected);
  EXPECT_EQ(format_oauth_error(r.error()),
            "вход через Telvara отклонён: таймаут ожидания входа (браузер не вернул code)");
  EXPECT_GE(clock.slept_ms(), 180'000);
  EXPECT_TRUE(port_is_closed(port));
  // Binding the same port again proves it is free, which a refused connection alone would not.
  auto again = prepare_login(make_config("http://127.0.0.1:" + std::to_string(port) + "/auth/callback"), 1s);
  EXPECT_TRUE(again.has_value()) << again.error().text;
}

TEST(LoginLoopback, port_held_by_another_listener_gives_port_busy) {
  auto other = LoopbackListener::bind_ipv4("127.0.0.1", 0);
  ASSERT_TRUE(other.has_value());
  const std::uint16_t port = other->local_port();
  // Either spelling needs the IPv4 loopback address, so the one listener above blocks both.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    auto login =
        prepare_login(make_config("http://" + std::string(host) + ":" + std::to_string(port) + "/cb"), 1s);
    ASSERT_FALSE(login.has_value());
    EXPECT_EQ(login.error().kind, OAuthError::Kind::PortBusy);
    EXPECT_EQ(login.error().port, port);
    EXPECT_EQ(format_oauth_error(login.error()),
              "порт " + std::to_string(port) +
                  " для OAuth callback занят (закройте другой экземпляр или сервер на этом порту)");
  }
}

TEST(LoginLoopback, default_redirect_address_with_its_port_taken_gives_port_busy_3230) {
  // Whoever holds 3230 (this test or another program), the default address cannot be bound.
  auto holder = LoopbackListener::bind_ipv4("127.0.0.1", 3230);
  auto config = parse_oauth_config(
      "QOV_OAUTH_PORTAL=https://portal.example\nQOV_OAUTH_CLIENT_ID=a\nQOV_OAUTH_CLIENT_SECRET=s\n");
  ASSERT_TRUE(config.has_value());
  ASSERT_EQ(config->redirect_uri, "http://127.0.0.1:3230/auth/callback");
  auto login = prepare_login(*config, 1s);
  // Only a failed holder together with a successful login is excused. If the holder did bind, a
  // login that succeeds is a real failure and goes on to the assertion.
  if (!holder && login) GTEST_SKIP() << "port 3230 was released by another program during the test";
  ASSERT_FALSE(login.has_value());
  EXPECT_EQ(login.error().kind, OAuthError::Kind::PortBusy);
  EXPECT_EQ(login.error().port, 3230);
}

TEST(LoginLoopback, second_sign_in_soon_after_the_first_binds_the_same_port) {
  Waiting first = start_waiting(20s);
  ASSERT_NE(first.port, 0);
  // The server closes first, so its side of this connection lingers in TIME_WAIT.
  roundtrip(first.port, good_callback(first.state, "one"));
  // get() returns after the first wait has ended, so its listener is gone before the second one
  // binds.
  ASSERT_TRUE(first.result.get().has_value());
  // Where the system reserves an address during TIME_WAIT, this bind succeeds only if the listener
  // asks for address reuse.
  Waiting second = start_waiting(20s, "http://127.0.0.1:" + std::to_string(first.port) + "/auth/callback");
  ASSERT_EQ(second.port, first.port);
  EXPECT_NE(second.state, first.state);
  roundtrip(second.port, good_callback(second.state, "two"));
  auto r = second.result.get();
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(*r, "two");
}

TEST(LoginLoopback, localhost_listens_on_127_0_0_1_and_other_hosts_are_refused) {
  Waiting w = start_waiting(20s, "http://localhost:0/cb");
  ASSERT_NE(w.port, 0);
  const std::string reply = roundtrip(w.port, "GET /cb?state=" + w.state + "&code=c HTTP/1.1\r\n\r\n");
  EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
  EXPECT_TRUE(w.result.get().has_value());

  // The host alone decides here, whether it is the wildcard address, another numeric address or a
  // name. The kind is Rejected, not PortBusy, since the setting itself is at fault.
  for (const char* uri : {"http://0.0.0.0:0/cb", "http://192.0.2.1:0/cb", "http://example.com:3999/cb"}) {
    SCOPED_TRACE(uri);
    auto login = prepare_login(make_config(uri), 1s);
    ASSERT_FALSE(login.has_value());
    EXPECT_EQ(login.error().kind, OAuthError::Kind::Rejected);
    EXPECT_EQ(login.error().text,
              "некорректный redirect URI: хост redirect URI должен быть loopback (127.0.0.1/localhost)");
  }
}

// A browser may resolve "localhost" to ::1 first: whoever listens there would get the code.
TEST(LoginLoopback, localhost_redirect_with_an_impostor_on_ipv6_loopback_gives_port_busy) {
  auto impostor = LoopbackListener::bind_ipv6("::1", 0);
  // Only a missing IPv6 loopback skips the test; another bind error fails it on the next line.
  if (!impostor && impostor.error().address_unavailable) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(impostor.has_value()) << impostor.error().text;
  const std::uint16_t port = impostor->local_port();
  // This test holds nothing on the IPv4 side of the port, so PortBusy has to come from the IPv6
  // side.
  auto login = prepare_login(make_config("http://localhost:" + std::to_string(port) + "/cb"), 1s);
  ASSERT_FALSE(login.has_value());
  EXPECT_EQ(login.error().kind, OAuthError::Kind::PortBusy);
  EXPECT_EQ(format_oauth_error(login.error()),
            "порт " + std::to_string(port) +
                " для OAuth callback занят (закройте другой экземпляр или сервер на этом порту)");
}

TEST(LoginLoopback, localhost_callback_is_served_on_both_loopback_addresses) {
  // The probing listener is a temporary, closed again before the sign-in starts.
  if (!LoopbackListener::bind_ipv6("::1", 0)) GTEST_SKIP() << "no IPv6 loopback here";
  Waiting w = start_waiting(20s, "http://localhost:0/cb");
  ASSERT_NE(w.port, 0);
  using Family = RawClient::Family;
  // Held open on IPv4 while the browser comes back over IPv6: neither waits for the other.
  RawClient silent(w.port, Family::V4);
  ASSERT_TRUE(silent.connected());
  EXPECT_EQ(status_line(roundtrip(w.port, "GET /favicon.ico HTTP/1.1\r\n\r\n", Family::V6)),
            "HTTP/1.1 404 Not Found");
  EXPECT_EQ(
      status_line(roundtrip(w.port, "GET /cb?state=" + w.state + "&code=six HTTP/1.1\r\n\r\n", Family::V6)),
      "HTTP/1.1 200 OK");
  auto r = w.result.get();
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(*r, "six");
  // Both families are checked, as a listener left open on one would go unnoticed on the other.
  EXPECT_FALSE(RawClient(w.port, Family::V6).connected());
  EXPECT_TRUE(port_is_closed(w.port));
}

TEST(LoginLoopback, callback_without_path_listens_on_root) {
  Waiting w = start_waiting(20s, "http://127.0.0.1:0");
  ASSERT_NE(w.port, 0);
  // An empty callback path means exactly "/", not a match for every path, so /x is not found even
  // with the right state and a code.
  EXPECT_EQ(status_line(roundtrip(w.port, "GET /x?state=" + w.state + "&code=c HTTP/1.1\r\n\r\n")),
            "HTTP/1.1 404 Not Found");
  roundtrip(w.port, "GET /?state=" + w.state + "&code=c HTTP/1.1\r\n\r\n");
  auto r = w.result.get();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "c");
}

TEST(LoginPrepare, each_sign_in_gets_a_fresh_state_of_two_uuids_and_its_authorize_url) {
  OAuthConfig config = make_config("http://127.0.0.1:0/cb");
  // Both trailing slashes must go, and the client id must be form-encoded: the space becomes + and
  // the & becomes %26, or it would split the query.
  config.portal = "https://portal.example//";
  config.client_id = "app id&x";
  auto a = prepare_login(config, 1s);
  auto b = prepare_login(config, 1s);
  ASSERT_TRUE(a.has_value() && b.has_value());
  for (const PendingLogin* l : {&*a, &*b}) {
    // Each UUID gives 32 hex digits without dashes. Its version digit is at index 12, so the
    // second one's is at 32 + 12 = 44.
    ASSERT_EQ(l->state.size(), 64u);
    EXPECT_EQ(l->state.find_first_not_of("0123456789abcdef"), std::string::npos) << l->state;
    EXPECT_EQ(l->state[12], '4');  // version nibble of each UUID
    EXPECT_EQ(l->state[44], '4');
    EXPECT_EQ(l->authorize_url,
              "https://portal.example/oauth/authorize/?client_id=app+id%26x&state=" + l->state);
    EXPECT_EQ(l->callback_path, "/cb");
  }
  EXPECT_NE(a->state, b->state);
}

TEST(LoginPrepare, unusable_redirect_address_is_refused_with_the_settings_text) {
  auto login = prepare_login(make_config("not a url"), 1s);
  ASSERT_FALSE(login.has_value());
  EXPECT_EQ(login.error().kind, OAuthError::Kind::Rejected);
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(login.error().text.rfind("некорректный redirect URI: ", 0), 0u) << login.error().text;
}

}  // namespace
}  // namespace qov
