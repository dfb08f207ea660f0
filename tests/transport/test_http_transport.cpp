// The request operations against a real loopback server: pacing, headers, body caps, failure kinds
// and the protocol and TLS guards.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/fake_portal.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certs.hpp"
#include "transport/abandon.hpp"
#include "transport/ca_store.hpp"
#include "transport/http_transport.hpp"

namespace qov {
namespace {

using test::FakePortal;
using test::ScriptedReply;

// Makes the portal's own CA the trust anchor, so a transport built with these options accepts the
// certificate of an HTTPS portal; the remaining options keep their defaults.
HttpAgentOptions trust(const FakePortal& p) {
  return HttpAgentOptions{p.ca_file()};
}

// Runs on the real clock, so it checks a lower bound only: a slow machine can make the gap longer
// but never too short.
TEST(HttpTransport, PacedPostsStartAtLeastTheIntervalApartOnTheRealClock) {
  FakePortal p;
  ASSERT_TRUE(p.ok()) << p.error();
  p.set_default_reply(ScriptedReply::result("1"));
  HttpTransport t(true, trust(p));
  // Taken before the first post. The arrival of the first request would be a poor start, because
  // it lags behind the moment the pacing counts from and the measured gap could come out just
  // under 250 ms.
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(http_post_form(t, p.base_url() + "/rest/a.json", "x=1"));
  ASSERT_TRUE(http_post_form(t, p.base_url() + "/rest/b.json", "x=2"));
  auto reqs = p.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_GE(reqs[1].at - start, std::chrono::milliseconds(250));
}

// Each transport gets its own manual clock, so the sleeps of the two can be summed apart. On the
// real clock the time spent in the requests would shorten the waits and the exact sums could not
// be checked.
TEST(HttpTransport, PacingSleepsOnlyOnPacedTransportsAndOnlyForPosts) {
  FakePortal p;
  ASSERT_TRUE(p.ok()) << p.error();
  p.set_default_reply(ScriptedReply::result("1"));
  ManualClock paced_clock, unpaced_clock;
  HttpTransport paced(true, trust(p), paced_clock);
  HttpTransport unpaced(false, trust(p), unpaced_clock);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(http_post_form(paced, p.base_url() + "/rest/a.json", ""));
    ASSERT_TRUE(http_post_form(unpaced, p.base_url() + "/rest/a.json", ""));
  }
  EXPECT_EQ(paced_clock.slept_ms(), 250);  // the first paced request never waits
  EXPECT_EQ(unpaced_clock.slept_ms(), 0);
  // Two GETs directly after a post: if they were paced, the sum would grow past the 250 ms already
  // slept.
  ASSERT_TRUE(http_get_json(paced, p.base_url() + "/rest/a.json"));
  ASSERT_TRUE(http_get(paced, p.base_url() + "/rest/a.json"));
  EXPECT_EQ(paced_clock.slept_ms(), 250);
}

// Three threads share one transport, so its pacing state is used concurrently. Whichever thread
// comes first waits 0 ms and the other two 250 ms each, 500 in total; posts that slipped through
// together would leave a smaller sum.
TEST(HttpTransport, ConcurrentPacedPostsEachWaitTheirTurn) {
  FakePortal p;
  ASSERT_TRUE(p.ok()) << p.error();
  p.set_default_reply(ScriptedReply::result("1"));
  ManualClock clock;
  HttpTransport t(true, trust(p), clock);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] { EXPECT_TRUE(http_post_form(t, p.base_url() + "/rest/a.json", "")); });
  // All sleeps must be over before the sum is read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(clock.slept_ms(), 500);
}

TEST(HttpTransport, StatusesAreRepliesAndEachOperationSendsItsOwnHeaders) {
  FakePortal p;
  ASSERT_TRUE(p.ok()) << p.error();
  // A 404 with a body: an HTTP error status still counts as a successful exchange, and the caller
  // gets both status and body. Only a failed exchange gives an error value.
  p.set_default_reply(ScriptedReply::json(404, R"({"x":1})"));
  HttpTransport t(false, trust(p));
  // The plus sign must arrive unchanged, which shows that the body is sent as given and not
  // encoded a second time.
  auto post = http_post_form(t, p.base_url() + "/rest/m.json", "a=b+c");
  ASSERT_TRUE(post) << format_transport_error(post.error());
  EXPECT_EQ(post->status, 404);
  EXPECT_EQ(post->body, R"({"x":1})");
  ASSERT_TRUE(http_get_json(t, p.base_url() + "/rest/m.json"));
  ASSERT_TRUE(http_get(t, p.base_url() + "/rest/m.json"));
  // A default string_view holds a null pointer, not just a zero length; the request must still go
  // out, with an empty body.
  ASSERT_TRUE(http_post_form(t, p.base_url() + "/rest/m.json", std::string_view()));

  // The log keeps the order of the calls: 0 is the form post, 1 the JSON GET, 2 the plain GET and
  // 3 the empty post.
  auto reqs = p.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[3].body, "");
  EXPECT_EQ(reqs[0].http_method, "POST");
  EXPECT_EQ(reqs[0].body, "a=b+c");
  EXPECT_EQ(reqs[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(reqs[0].header("accept"), "application/json");
  EXPECT_EQ(reqs[1].http_method, "GET");
  EXPECT_EQ(reqs[1].header("accept"), "application/json");
  // The plain GET may send some other accept value or none; it just must not ask for JSON.
  EXPECT_NE(reqs[2].header("accept"), "application/json");
  EXPECT_EQ(reqs[0].header("user-agent"), std::string(kUserAgent));
}

// The cap is inclusive: kBodyCap bytes come through whole, while one more byte fails the request
// as a Body error instead of returning a shortened body. Both GET operations are checked, since
// one returns text and the other bytes.
TEST(HttpTransport, BodyCapAcceptsExactlyTenMebibytesAndRefusesOneByteMore) {
  FakePortal p(FakePortal::Scheme::Http);
  ASSERT_TRUE(p.ok()) << p.error();
  p.script("exact", ScriptedReply::text(200, std::string(kBodyCap, 'a'), "text/plain"));
  p.script("over", ScriptedReply::text(200, std::string(kBodyCap + 1, 'a'), "text/plain"));
  p.script("over_get", ScriptedReply::text(200, std::string(kBodyCap + 1, 'a'), "text/plain"));
  // No trust options are needed here: the portal speaks plain HTTP, so no certificate is involved.
  HttpTransport t(false);
  auto exact = http_get_json(t, p.base_url() + "/rest/exact.json");
  ASSERT_TRUE(exact) << format_transport_error(exact.error());
  EXPECT_EQ(exact->body.size(), kBodyCap);
  auto over = http_get_json(t, p.base_url() + "/rest/over.json");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, TransportError::Kind::Body);
  auto over_bytes = http_get(t, p.base_url() + "/rest/over_get.json");
  ASSERT_FALSE(over_bytes);
  EXPECT_EQ(over_bytes.error().kind, TransportError::Kind::Body);
}

TEST(HttpTransport, InvalidUtf8IsABodyFailureForTextButPassesAsBytes) {
  FakePortal p(FakePortal::Scheme::Http);
  ASSERT_TRUE(p.ok()) << p.error();
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. The reply is set for the method as a
  // whole, so the three requests below get the same body and differ only in how the operation
  // treats it.
  p.set_method_reply("bin", ScriptedReply::text(200, "ok\xff\xfe", "application/octet-stream"));
  HttpTransport t(false);
  auto text = http_get_json(t, p.base_url() + "/rest/bin.json");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind, TransportError::Kind::Body);
  auto post = http_post_form(t, p.base_url() + "/rest/bin.json", "");
  ASSERT_FALSE(post);
  EXPECT_EQ(post.error().kind, TransportError::Kind::Body);
  // http_get hands the body over as raw bytes, which is what downloads of binary content need, so
  // the same reply succeeds here.
  auto bytes = http_get(t, p.base_url() + "/rest/bin.json");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->body, "ok\xff\xfe");
}

TEST(HttpTransport, FailuresBeforeTheHeadAreNetworkAndDuringTheBodyAreBody) {
  FakePortal p(FakePortal::Scheme::Http);
  ASSERT_TRUE(p.ok()) << p.error();
  // The connection closes before any status line, so there is no reply at all and the failure is a
  // Network one.
  p.script("drop", ScriptedReply::dropped());
  ScriptedReply cut = ScriptedReply::text(200, std::string(4096, 'x'), "text/plain");
  // The head arrives with status 200, but the body ends before its 4096 bytes are complete. The
  // request must fail even though a good status was already received.
  cut.cut_body = true;
  p.script("cut", cut);
  HttpTransport t(false);
  auto dropped = http_post_form(t, p.base_url() + "/rest/drop.json", "");
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind, TransportError::Kind::Network);
  EXPECT_TRUE(format_transport_error(dropped.error()).starts_with("сетевая ошибка: "));
  auto partial = http_get(t, p.base_url() + "/rest/cut.json");
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().kind, TransportError::Kind::Body);
  EXPECT_TRUE(format_transport_error(partial.error()).starts_with("не удалось прочитать тело ответа: "));

  // A port nobody listens on, and a text that is no URL.
  std::string closed;
  {
    // Only the copied URL outlives this block. The portal is destroyed at its end and gives up the
    // port, so the connection attempt below is refused.
    FakePortal gone(FakePortal::Scheme::Http);
    closed = gone.base_url();
  }
  auto refused = http_get(t, closed + "/x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, TransportError::Kind::Network);
  // A malformed URL is reported as an ordinary error value of the Network kind, so callers need no
  // separate path for it.
  auto garbage = http_get_json(t, "not a url");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, TransportError::Kind::Network);
}

// The scheme of the URL passed in is checked here; the next test covers a scheme that arrives
// through a redirect.
TEST(HttpTransport, FileAndOtherSchemesAreNeverFetched) {
  HttpTransport t(false);
  for (const char* url :
       {"file:///etc/hostname", "ftp://127.0.0.1/x", "dict://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    auto r = http_get(t, url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().kind, TransportError::Kind::Network) << url;
  }
}

// The first request is ordinary HTTP and gets its reply, so a check of the starting URL alone
// would let this through. The target of the redirect has to be checked as well.
TEST(HttpTransport, ServerRedirectToAFileUrlIsNotFollowed) {
  FakePortal p(FakePortal::Scheme::Http);
  ASSERT_TRUE(p.ok()) << p.error();
  p.set_method_reply("r", ScriptedReply::redirect(302, "file:///etc/hostname"));
  HttpTransport t(false);
  auto r = http_get(t, p.base_url() + "/rest/r.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, TransportError::Kind::Network);
}

// HTTP clients commonly take a reused connection that closes without a reply for a stale one and
// repeat the request on their own. For a POST that could carry out the operation twice, so the
// transport must report the failure and leave the decision to the caller.
TEST(HttpTransport, PostOnAReusedConnectionThatClosesWithoutReplyIsNotSentAgain) {
  FakePortal p(FakePortal::Scheme::Http);
  ASSERT_TRUE(p.ok()) << p.error();
  p.set_method_reply("warm", ScriptedReply::result("1"));
  // Replies scripted under one name are used up in order: the first request is dropped, the second
  // gets 2. An unwanted resend would therefore show up as a success at the first call.
  p.script("drop", ScriptedReply::dropped());
  p.script("drop", ScriptedReply::result("2"));
  HttpTransport t(false);
  ASSERT_TRUE(http_post_form(t, p.base_url() + "/rest/warm.json", "a=1"));  // leaves the connection open
  auto r = http_post_form(t, p.base_url() + "/rest/drop.json", "a=1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, TransportError::Kind::Network);
  EXPECT_EQ(format_transport_error(r.error()), "сетевая ошибка: соединение закрыто без ответа");
  // The server's log is the real proof: the request arrived once, although the call failed.
  EXPECT_EQ(p.requests_for("drop").size(), 1u);
  // The caller's own repeat goes out on a new connection.
  auto again = http_post_form(t, p.base_url() + "/rest/drop.json", "a=1");
  ASSERT_TRUE(again) << format_transport_error(again.error());
  // The 2 is the second scripted reply, so nothing had consumed it before the caller's repeat.
  EXPECT_EQ(again->body, R"({"result":2})");
}

TEST(HttpTransport, GetOnAReusedConnectionThatClosesWithoutReplyIsResentOnlyWhenAllowed) {
  FakePortal p(FakePortal::Scheme::Http);
  ASSERT_TRUE(p.ok()) << p.error();
  p.set_method_reply("warm", ScriptedReply::result("1"));
  HttpTransport t(false);
  // Both rounds use the same transport and differ only in the resend argument, so the outcome
  // depends on the caller's choice for each call.
  for (Resend resend : {Resend::Never, Resend::Allowed}) {
    // Without this the counts of 1 and 2 below would include the requests of the previous round.
    p.clear_requests();
    p.script("drop", ScriptedReply::dropped());
    p.script("drop", ScriptedReply::result("2"));
    ASSERT_TRUE(http_get_json(t, p.base_url() + "/rest/warm.json"));  // leaves the connection open
    auto r = http_get_json(t, p.base_url() + "/rest/drop.json", resend);
    if (resend == Resend::Never) {
      ASSERT_FALSE(r);
      EXPECT_EQ(format_transport_error(r.error()), "сетевая ошибка: соединение закрыто без ответа");
      EXPECT_EQ(p.requests_for("drop").size(), 1u);
      // This also uses up the round's second scripted reply. Left over, it would answer the first
      // request of the Allowed round, and no connection would be dropped there.
      ASSERT_TRUE(http_get_json(t, p.base_url() + "/rest/drop.json", resend));  // the caller's own repeat
    } else {
      ASSERT_TRUE(r) << format_transport_error(r.error());
      EXPECT_EQ(r->body, R"({"result":2})");
      // One call, two requests: the dropped one and the resend that fetched the answer.
      EXPECT_EQ(p.requests_for("drop").size(), 2u);
    }
  }
}

TEST(HttpTransport, TlsCertificatesAreVerified) {
  FakePortal p;
  ASSERT_TRUE(p.ok()) << p.error();
  p.set_default_reply(ScriptedReply::result("1"));
  HttpTransport untrusting(false);  // system trust store: the test CA is not in it
  auto r = http_post_form(untrusting, p.base_url() + "/rest/a.json", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, TransportError::Kind::Network);
  // The handshake fails before anything is sent, so the form data never reaches a server whose
  // certificate was not accepted.
  EXPECT_EQ(p.request_count(), 0u);

  // The same portal is accepted once its CA is trusted, so the failure above came from
  // verification. The certificate has to match the name localhost too.
  HttpTransport trusting(false, trust(p));
  EXPECT_TRUE(http_post_form(trusting, p.url("localhost") + "/rest/a.json", ""));
}

// The trusted certificates are parsed once for all connections of all threads, not per connection.
TEST(HttpTransport, OneCertificateStoreServesEveryConnection) {
  FakePortal p;
  ASSERT_TRUE(p.ok()) << p.error();
  p.set_default_reply(ScriptedReply::result("1"));
  // The counter covers the whole process and earlier tests may have raised it, so only the
  // difference is compared.
  const int before = detail::ca_store_loads();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      // Each thread builds its own transport, so a store kept inside a transport would be loaded
      // three times.
      HttpTransport t(false, trust(p));
      for (int k = 0; k < 2; ++k) ok += http_post_form(t, p.base_url() + "/rest/a.json", "").has_value();
    });
  }
  for (auto& t : threads) t.join();
  // Each success adds 1: three threads with two posts each make 6.
  EXPECT_EQ(ok.load(), 6);
  EXPECT_EQ(detail::ca_store_loads() - before, 1);
}

TEST(HttpTransport, HttpsPostNeverFollowsARedirectToPlainHttp) {
  FakePortal secure;
  FakePortal plain(FakePortal::Scheme::Http);
  ASSERT_TRUE(secure.ok() && plain.ok());
  plain.set_default_reply(ScriptedReply::result("1"));
  // A 307 keeps the method and the body, so following it would send the form, auth value included,
  // over an unencrypted connection.
  secure.set_method_reply("m", ScriptedReply::redirect(307, plain.base_url() + "/rest/m.json"));
  HttpTransport t(false, trust(secure));
  auto r = http_post_form(t, secure.base_url() + "/rest/m.json", "auth=secret");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, TransportError::Kind::Network);
  // Shows that nothing was sent at all, not merely that the answer was discarded.
  EXPECT_EQ(plain.request_count(), 0u);
}

TEST(HttpTransport, PostBodyIsNeverResentToAnotherOriginOnARedirect) {
  FakePortal home(FakePortal::Scheme::Http);
  FakePortal elsewhere(FakePortal::Scheme::Http);
  ASSERT_TRUE(home.ok() && elsewhere.ok());
  // The two servers answer differently, so a reply body tells which one was reached. The argument
  // is raw JSON, hence the inner quotes around a string.
  elsewhere.set_default_reply(ScriptedReply::result("\"stolen\""));
  home.set_method_reply("end", ScriptedReply::result("\"home\""));
  HttpTransport t(false);
  const std::string refused = "сетевая ошибка: редирект POST на другой сервер отклонён";

  // Another port, or the same server under another host name: the body stays home.
  struct Case {
    int status;
    std::string target;
  } cases[] = {
      {307, elsewhere.base_url() + "/rest/m.json"},
      {308, elsewhere.base_url() + "/rest/m.json"},
      {307, home.url("localhost") + "/rest/end.json"},
  };
  // Both 307 and 308 repeat the POST with its body. The localhost case leads back to the same
  // listener, but the host name differs from the one first used, and that already makes it another
  // origin.
  for (const auto& c : cases) {
    home.clear_requests();
    home.set_method_reply("m", ScriptedReply::redirect(c.status, c.target));
    auto r = http_post_form(t, home.base_url() + "/rest/m.json", "auth=secret");
    ASSERT_FALSE(r) << c.status << " " << c.target;
    EXPECT_EQ(r.error().kind, TransportError::Kind::Network);
    EXPECT_EQ(format_transport_error(r.error()), refused);
    // In the localhost case a followed redirect would land on this very server, where the count of
    // the other one cannot show it. So the log here must hold nothing but the first request.
    for (const auto& req : home.requests()) EXPECT_EQ(req.rest_method, "m") << c.target;
  }
  EXPECT_EQ(elsewhere.request_count(), 0u);

  // Same origin: followed with the body, by a relative or an absolute location.
  for (std::string location : {std::string("/rest/end.json"), home.base_url() + "/rest/end.json"}) {
    home.clear_requests();
    home.set_method_reply("m", ScriptedReply::redirect(308, location));
    auto r = http_post_form(t, home.base_url() + "/rest/m.json", "auth=secret");
    ASSERT_TRUE(r) << format_transport_error(r.error());
    EXPECT_EQ(r->body, R"({"result":"home"})");
    auto end = home.requests_for("end");
    ASSERT_EQ(end.size(), 1u);
    // Method and body must both survive the redirect; a switch to GET would lose the form without
    // any error.
    EXPECT_EQ(end[0].http_method, "POST");
    EXPECT_EQ(end[0].body, "auth=secret");
  }

  // 301, 302 and 303 turn the POST into a GET without body: those may go elsewhere.
  for (int status : {301, 302, 303}) {
    // Each status starts with an empty log, so the single request found below belongs to it.
    elsewhere.clear_requests();
    home.set_method_reply("m", ScriptedReply::redirect(status, elsewhere.base_url() + "/rest/m.json"));
    auto r = http_post_form(t, home.base_url() + "/rest/m.json", "auth=secret");
    ASSERT_TRUE(r) << status << ": " << format_transport_error(r.error());
    auto got = elsewhere.requests();
    ASSERT_EQ(got.size(), 1u) << status;
    EXPECT_EQ(got[0].http_method, "GET") << status;
    EXPECT_EQ(got[0].body, "") << status;
  }

  // GETs carry no body and follow a 307 anywhere (over the same or a safer scheme).
  elsewhere.clear_requests();
  home.set_method_reply("g", ScriptedReply::redirect(307, elsewhere.base_url() + "/rest/g.json"));
  auto g = http_get_json(t, home.base_url() + "/rest/g.json");
  ASSERT_TRUE(g) << format_transport_error(g.error());
  EXPECT_EQ(g->body, R"({"result":"stolen"})");
}

// The limit counts redirects, not requests: r1, r2, r3, end is three redirects and four requests,
// and succeeds.
TEST(HttpTransport, FollowsUpToThreeRedirects) {
  FakePortal p(FakePortal::Scheme::Http);
  ASSERT_TRUE(p.ok()) << p.error();
  p.set_method_reply("r1", ScriptedReply::redirect(302, "/rest/r2.json"));
  p.set_method_reply("r2", ScriptedReply::redirect(301, "/rest/r3.json"));
  p.set_method_reply("r3", ScriptedReply::redirect(308, "/rest/end.json"));
  p.set_method_reply("end", ScriptedReply::result("\"done\""));
  HttpTransport t(false);
  auto ok = http_get_json(t, p.base_url() + "/rest/r1.json");
  ASSERT_TRUE(ok) << format_transport_error(ok.error());
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, R"({"result":"done"})");
  // One more step in front makes four redirects, and the whole call fails instead of returning the
  // last redirect as a reply.
  p.set_method_reply("r0", ScriptedReply::redirect(302, "/rest/r1.json"));
  EXPECT_FALSE(http_get_json(t, p.base_url() + "/rest/r0.json"));
}

}  // namespace

// A port whose connections the kernel completes but nobody ever reads or answers.
struct SilentListener {
  // The port is left at 0 in the address, so the kernel picks a free one and getsockname reads it
  // back. When a step fails, the port member stays 0, which is how a test notices.
  SilentListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port = ntohs(a.sin_port);
  }
  ~SilentListener() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  std::uint16_t port = 0;
};

TEST(HttpTransport, ServerThatTakesTheConnectionAndSaysNothingIsSilentAfterTheNoDataLimit) {
  SilentListener silent;
  // The constructor reports failure only through a zero port, so this must be checked before the
  // port is used.
  ASSERT_NE(silent.port, 0);
  // A trust anchor of one certificate: the system's store is parsed once per run on the first TLS
  // connection, which takes 15 s under the sanitizers' slow unwinder and is no silence of the server.
  test::TempDir dir("qov-silent");
  auto certs = test::generate_test_certificates(dir.path());
  ASSERT_TRUE(certs) << certs.error();
  constexpr std::chrono::milliseconds kLimit{300};
  // Plain: the request goes out and no reply comes. TLS: the handshake itself gets no answer.
  for (const char* scheme : {"http", "https"}) {
    HttpTransport t(false, HttpAgentOptions{certs->ca_file, kLimit});
    const auto start = std::chrono::steady_clock::now();
    auto r = http_post_form(
        t, std::string(scheme) + "://127.0.0.1:" + std::to_string(silent.port) + "/rest/m.json", "x=1");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r) << scheme;
    EXPECT_EQ(r.error().kind, TransportError::Kind::Network) << scheme;
    // Separates a server that said nothing from other Network failures, which share the same kind.
    EXPECT_TRUE(r.error().silent) << scheme << ": " << r.error().message;
    // The limit of 300 ms plus 700 ms of slack: a wait of a second or more means the configured
    // limit did not take effect.
    EXPECT_LT(took, kLimit + std::chrono::milliseconds(700)) << scheme;
  }
}

TEST(HttpTransport, QuickFailuresAreNotSilent) {
  SilentListener closed;
  // Closing the listener right after its port is noted leaves a port without a listener, where a
  // connection is refused at once.
  const std::uint16_t port = closed.port;
  ::close(closed.fd);
  // Keeps the destructor from closing the same number again, which by then could belong to another
  // descriptor of the process.
  closed.fd = -1;
  HttpTransport t(false);
  auto r = http_post_form(t, "http://127.0.0.1:" + std::to_string(port) + "/rest/m.json", "x=1");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().silent) << r.error().message;
}

TEST(HttpTransport, RequestGivesWayWithinACheckIntervalWhenTheAbandonConditionHolds) {
  FakePortal p;
  ASSERT_TRUE(p.ok()) << p.error();
  p.set_default_reply(ScriptedReply::silence());
  HttpTransport t(false, trust(p));
  // Written by the helper thread and read by the condition during the request, hence atomic.
  std::atomic<bool> command{false};
  std::thread click([&] {
    // Waits until the server has the request, then 100 ms more, so the condition turns true while
    // the transport is already waiting for the reply.
    ASSERT_TRUE(p.wait_for_requests(1, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    command = true;
  });
  AbandonWhen gives_way([&] { return command.load(); });
  auto r = http_post_form(t, p.base_url() + "/rest/hung.json", "x=1");
  // Taken before the join, so the time the helper needs to finish is not counted.
  const auto given_up = std::chrono::steady_clock::now();
  // Must come before the assertions: a failed one returns from the test, and destroying a thread
  // that is still joinable terminates the program.
  click.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, TransportError::Kind::Abandoned);
  ASSERT_EQ(p.requests().size(), 1u);
  // Counted from the arrival of the request: the 100 ms of the helper, plus one check interval to
  // notice the condition and another as slack.
  EXPECT_LT(given_up - p.requests()[0].at,
            std::chrono::milliseconds(100 + 2 * kAbandonCheckInterval.count()));
  // The next request on the thread goes through as usual.
  command = false;
  p.set_default_reply(ScriptedReply::result("1"));
  EXPECT_TRUE(http_post_form(t, p.base_url() + "/rest/next.json", "x=1"));
}

}  // namespace qov
