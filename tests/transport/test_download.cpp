// The checked download: URL and trust rules as tables, then the redirect and body guards end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "support/fake_portal.hpp"
#include "transport/download.hpp"

namespace qov {
namespace {

using test::FakePortal;
using test::ScriptedReply;
using K = DownloadError::Kind;

// For table rows that have to parse: a refusal then comes from the rule under test and not from
// the parser.
Url url(std::string_view s) {
  auto u = Url::parse(s);
  EXPECT_TRUE(u) << s;
  return *u;
}

// Accepts any host, so only the scheme, user info, size and hop rules can refuse a download. The
// defaults are 1 MiB and three redirects.
DownloadPolicy trust_all(std::uint64_t limit = 1 << 20, std::uint32_t redirects = 3) {
  return DownloadPolicy{[](const Url&) { return true; }, limit, redirects};
}

TEST(DownloadGuard, UrlRuleTable) {
  struct Case {
    const char* url;
    std::optional<K> error;
  } cases[] = {
      {"https://files.example/a.ogg", std::nullopt},      {"http://files.example/a.ogg", K::NotHttps},
      {"ftp://files.example/a.ogg", K::NotHttps},         {"file:///etc/passwd", K::NotHttps},
      {"https://user@files.example/a", K::InvalidUrl},    {"https://:@files.example/a", K::InvalidUrl},
      {"https://user:pw@files.example/a", K::InvalidUrl},
  };
  for (const auto& c : cases) {
    auto r = check_download_url(url(c.url), trust_all());
    if (c.error)
      EXPECT_EQ(r.error().kind, *c.error) << c.url;
    else
      EXPECT_TRUE(r) << c.url;
  }
  // With no host trusted, a link that passes the scheme rule has to fail at the host rule.
  DownloadPolicy none{[](const Url&) { return false; }, 10, 3};
  EXPECT_EQ(check_download_url(url("https://files.example/a"), none).error().kind, K::UntrustedHost);
  // Scheme comes first: an untrusted http link is "not https".
  EXPECT_EQ(check_download_url(url("http://files.example/a"), none).error().kind, K::NotHttps);
}

// Two ways to be trusted. The candidate may have the portal's own host and effective port, where
// letter case and trailing dots don't count. Or both hosts lie in the cloud domain: then the
// portal's port is ignored, but the candidate must use 443, so files on :443 passes for a portal
// on :8443 while files on :8443 fails for a portal on 443. The suffix has to match at a dot, which
// is why "evil" glued to the domain fails. A portal address that is http, has user info or doesn't
// parse trusts nothing here.
TEST(DownloadGuard, TrustRuleTable) {
  std::string cloud(trusted_cloud_domain);
  struct Case {
    std::string candidate;
    std::string portal;
    bool trusted;
  } cases[] = {
      {"https://Portal.Example../f", "https://portal.example/", true},
      {"https://portal.example:8443/f", "https://portal.example:8443", true},
      {"https://portal.example:8443/f", "https://portal.example", false},
      {"https://portal.example/f", "https://portal.example:8443", false},
      {"https://portal.example:443/f", "https://portal.example", true},  // 443 is the default: no port
      {"https://other.example/f", "https://portal.example", false},
      {"https://files." + cloud + "/f", "https://team." + cloud, true},
      {"https://files." + cloud + ":443/f", "https://team." + cloud + ":8443", true},
      {"https://files." + cloud + ":8443/f", "https://team." + cloud, false},
      {"https://" + cloud + "/f", "https://TEAM." + cloud + ".", true},
      {"https://evil" + cloud + "/f", "https://team." + cloud, false},
      {"https://files." + cloud + ".evil.example/f", "https://team." + cloud, false},
      {"https://files." + cloud + "/f", "https://portal.example", false},
      {"https://portal.example/f", "http://portal.example", false},
      {"https://portal.example/f", "https://u:p@portal.example", false},
      {"https://u@portal.example/f", "https://portal.example", false},
      {"http://portal.example/f", "https://portal.example", false},
      {"https://portal.example/f", "not a url", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_trusted_download_host(url(c.candidate), c.portal), c.trusted)
        << c.candidate << " / " << c.portal;
}

// The third argument is the number of redirects already followed: with a limit of 3, a count of 2
// still allows one more hop and a count of 3 is refused. A relative location resolves against the
// current URL, so "b" from /dir/a?x=1 gives /dir/b without the old query.
TEST(DownloadGuard, RedirectHopTable) {
  Url here = url("https://files.example/dir/a?x=1");
  auto policy = trust_all(10, 3);
  EXPECT_EQ(resolve_redirect(here, "b", 0, policy)->serialize(), "https://files.example/dir/b");
  EXPECT_EQ(resolve_redirect(here, "/root", 2, policy)->serialize(), "https://files.example/root");
  EXPECT_EQ(resolve_redirect(here, "https://cdn.example/z", 0, policy)->serialize(), "https://cdn.example/z");
  EXPECT_EQ(resolve_redirect(here, "b", 3, policy).error().kind, K::TooManyRedirects);
  EXPECT_EQ(resolve_redirect(here, std::nullopt, 0, policy).error().kind, K::RedirectWithoutLocation);
  // As a plain relative reference an empty location would mean the same page again; here it counts
  // as missing.
  EXPECT_EQ(resolve_redirect(here, "", 0, policy).error().kind, K::RedirectWithoutLocation);
  EXPECT_EQ(resolve_redirect(here, "http://files.example/b", 0, policy).error().kind, K::NotHttps);
  EXPECT_EQ(resolve_redirect(here, "https://u:p@files.example/b", 0, policy).error().kind, K::InvalidUrl);
  EXPECT_EQ(resolve_redirect(here, "https://[::1/", 0, policy).error().kind, K::InvalidUrl);
  // The count is checked before the location: with limit 0 the first 3xx fails as "too many".
  EXPECT_EQ(resolve_redirect(here, std::nullopt, 0, trust_all(10, 0)).error().kind, K::TooManyRedirects);
}

TEST(DownloadGuard, BoundedReaderAcceptsTheExactLimitAndRefusesOneMore) {
  // Builds a reader that hands out `data` in pieces of at most `step` bytes and returns 0 at the
  // end. The position sits behind a shared_ptr because the lambda's captures are const and because
  // copies of the reader must go on from the same place.
  auto reader_of = [](std::string data, std::size_t step) {
    auto pos = std::make_shared<std::size_t>(0);
    return BodyReader([data, step, pos](std::span<char> buf) -> std::optional<std::size_t> {
      std::size_t n = std::min({step, buf.size(), data.size() - *pos});
      std::copy_n(data.data() + *pos, n, buf.data());
      *pos += n;
      return n;
    });
  };
  // Three full steps of 333 make 999 bytes, so the limit is crossed, or just met, inside the
  // fourth read: one more byte gives 1000 and passes, two give 1001 and fail.
  auto exact = read_body_limited(reader_of(std::string(1000, 'a'), 333), 1000);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), 1000u);
  auto over = read_body_limited(reader_of(std::string(1001, 'a'), 333), 1000);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), DownloadError::too_large(1000));
  EXPECT_EQ(format_download_error(over.error()), "тело ответа больше лимита 1000 байт");
  // The step is as large as the data, so each read fills whatever buffer it is given.
  auto big = read_body_limited(reader_of(std::string(100'000, 'b'), 100'000), 100'000);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 100'000u);
  EXPECT_EQ(read_body_limited(reader_of("", 1), 0).value(), "");

  // One good byte, then a failed read: nullopt is a failure, unlike 0 for the end, and the byte
  // already read must not come back as a short but successful body.
  int calls = 0;
  BodyReader failing = [&](std::span<char> buf) -> std::optional<std::size_t> {
    if (++calls == 1) {
      buf[0] = 'x';
      return 1;
    }
    return std::nullopt;
  };
  EXPECT_EQ(read_body_limited(failing, 10).error().kind, K::BodyRead);
}

// These errors carry no cause, so the text stands alone; with a cause it is followed by a colon
// and the cause, as the failure tests below check.
TEST(DownloadGuard, DisplayTexts) {
  EXPECT_EQ(format_download_error(DownloadError::of(K::InvalidUrl)), "некорректная ссылка");
  EXPECT_EQ(format_download_error(DownloadError::of(K::NotHttps)), "ссылка должна быть https");
  EXPECT_EQ(format_download_error(DownloadError::of(K::UntrustedHost)), "недоверенный хост");
  EXPECT_EQ(format_download_error(DownloadError::of(K::RedirectWithoutLocation)), "редирект без Location");
  EXPECT_EQ(format_download_error(DownloadError::of(K::TooManyRedirects)), "слишком много редиректов");
  EXPECT_EQ(format_download_error(DownloadError::http_status(304)), "HTTP 304");
  EXPECT_EQ(format_download_error(DownloadError::of(K::Network)), "сетевая ошибка");
  EXPECT_EQ(format_download_error(DownloadError::of(K::BodyRead)), "ошибка чтения тела");
}

class CheckedDownload : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against a portal that
  // didn't start.
  void SetUp() override { ASSERT_TRUE(portal.ok()) << portal.error(); }
  // Trusts the fake portal under both of its names (127.0.0.1 and localhost), nothing else.
  DownloadPolicy policy(std::uint64_t limit = 1 << 20, std::uint32_t redirects = 3) {
    // The port is part of the trust rule: a second fake portal on the same loopback address has
    // another port and is therefore untrusted.
    std::uint16_t port = portal.port();
    return DownloadPolicy{[port](const Url& u) {
                            return u.port() == port && (u.host() == "127.0.0.1" || u.host() == "localhost");
                          },
                          limit, redirects};
  }
  std::expected<HttpBytesReply, DownloadError> get(std::string_view path, const DownloadPolicy& p) {
    return download_checked(transport, portal.base_url() + std::string(path), p);
  }
  FakePortal portal;
  // Must stay declared after `portal`: members are initialized in order, and this initializer
  // reads the portal's CA file.
  HttpTransport transport{false, HttpAgentOptions{portal.ca_file()}};
};

// "next" is relative to /a/start, so the second request has to go to /a/next.
TEST_F(CheckedDownload, RelativeRedirectIsResolvedCheckedAndFollowed) {
  portal.route("GET", "/a/start",
               [](const test::RecordedRequest&) { return ScriptedReply::redirect(302, "next"); });
  portal.route("GET", "/a/next",
               [](const test::RecordedRequest&) { return ScriptedReply::text(200, "voice", "audio/ogg"); });
  auto r = get("/a/start", policy());
  ASSERT_TRUE(r) << format_download_error(r.error());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "voice");
}

TEST_F(CheckedDownload, RedirectToAnUntrustedHostFailsBeforeItIsRequested) {
  // Same machine, different port: the policy refuses it, and its request count of 0 shows that the
  // check runs before the request is sent.
  FakePortal other;
  ASSERT_TRUE(other.ok());
  portal.route("GET", "/x", [&](const test::RecordedRequest&) {
    return ScriptedReply::redirect(302, other.base_url() + "/y");
  });
  EXPECT_EQ(get("/x", policy()).error().kind, K::UntrustedHost);
  EXPECT_EQ(other.request_count(), 0u);
  // This target has the trusted host and port, which leaves the scheme as the only reason to
  // refuse it.
  portal.route("GET", "/to-http", [&](const test::RecordedRequest&) {
    return ScriptedReply::redirect(301, "http://127.0.0.1:" + std::to_string(portal.port()) + "/y");
  });
  EXPECT_EQ(get("/to-http", policy()).error().kind, K::NotHttps);
}

TEST_F(CheckedDownload, RedirectCountsAgainstTheLimit) {
  // /r/N redirects to /r/N-1 (alternating hosts); /r/0 is the file.
  for (int n = 0; n <= 4; ++n)
    portal.route("GET", "/r/" + std::to_string(n), [this, n](const test::RecordedRequest&) {
      if (n == 0) return ScriptedReply::text(200, "file", "application/octet-stream");
      std::string host = n % 2 ? "localhost" : "127.0.0.1";
      return ScriptedReply::redirect(n % 2 ? 307 : 303, portal.url(host) + "/r/" + std::to_string(n - 1));
    });
  auto three = get("/r/3", policy(100, 3));
  ASSERT_TRUE(three) << format_download_error(three.error());
  EXPECT_EQ(three->body, "file");
  EXPECT_EQ(get("/r/4", policy(100, 3)).error().kind, K::TooManyRedirects);
  EXPECT_EQ(get("/r/1", policy(100, 0)).error().kind, K::TooManyRedirects);
  // Every hop is a GET.
  for (const auto& r : portal.requests()) EXPECT_EQ(r.http_method, "GET");
}

// Three ways to have no usable target: no header at all, an empty value, and a value with bytes
// outside ASCII. All of them give the same error kind.
TEST_F(CheckedDownload, MissingEmptyOrNonAsciiLocationIsARedirectWithoutLocation) {
  portal.route("GET", "/none", [](const test::RecordedRequest&) { return ScriptedReply::json(302, ""); });
  portal.route("GET", "/empty",
               [](const test::RecordedRequest&) { return ScriptedReply::redirect(302, ""); });
  portal.route("GET", "/utf8",
               [](const test::RecordedRequest&) { return ScriptedReply::redirect(302, "/файл"); });
  for (const char* path : {"/none", "/empty", "/utf8"})
    EXPECT_EQ(get(path, policy()).error().kind, K::RedirectWithoutLocation) << path;
}

TEST_F(CheckedDownload, OtherStatusesFailWithTheStatusAndBodyIsNotRead) {
  // 300 and 304 are in the 3xx range and even carry a Location here, yet they are reported as
  // plain statuses and not followed. The 1 MiB body is far over the limit of 10 bytes, so a
  // too-large error would show that the body was read before the status was judged.
  for (int status : {300, 304, 404, 500}) {
    std::string path = "/s" + std::to_string(status);
    portal.route("GET", path, [status](const test::RecordedRequest&) {
      return ScriptedReply::text(status, std::string(1 << 20, 'e'), "text/plain")
          .with_header("Location", "/ok");
    });
    auto r = get(path, policy(10));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DownloadError::http_status(static_cast<std::uint16_t>(status))) << status;
  }
}

// The limit is inclusive: 1000 bytes pass and 1001 fail. The error holds the configured limit and
// not the body's size, so the 5 MiB reply reports 100000.
TEST_F(CheckedDownload, BodyLimitIsExactAndOverflowCarriesTheLimit) {
  portal.route("GET", "/1000", [](const test::RecordedRequest&) {
    return ScriptedReply::text(200, std::string(1000, 'a'), "a/b");
  });
  portal.route("GET", "/1001", [](const test::RecordedRequest&) {
    return ScriptedReply::text(200, std::string(1001, 'a'), "a/b");
  });
  portal.route("GET", "/big", [](const test::RecordedRequest&) {
    return ScriptedReply::text(200, std::string(5 << 20, 'a'), "a/b");
  });
  EXPECT_EQ(get("/1000", policy(1000))->body.size(), 1000u);
  EXPECT_EQ(get("/1001", policy(1000)).error(), DownloadError::too_large(1000));
  EXPECT_EQ(get("/big", policy(100'000)).error(), DownloadError::too_large(100'000));
}

TEST_F(CheckedDownload, HttpLinkIsRefusedWithoutAnyRequestAndFailuresKeepTheirCause) {
  // The policy trusts any host, so the scheme alone stops this link, and the count checked below
  // shows that the server was never asked.
  FakePortal plain(FakePortal::Scheme::Http);
  ASSERT_TRUE(plain.ok());
  auto trust_any = trust_all();
  EXPECT_EQ(download_checked(transport, plain.base_url() + "/f", trust_any).error().kind, K::NotHttps);
  EXPECT_EQ(download_checked(transport, "https://u:p@127.0.0.1/f", trust_any).error().kind, K::InvalidUrl);
  // A string that doesn't parse ends in the same kind as a link with user info.
  EXPECT_EQ(download_checked(transport, "::no url::", trust_any).error().kind, K::InvalidUrl);
  EXPECT_EQ(plain.request_count(), 0u);

  // The two failures differ in when they strike: /drop gives no reply at all and is a network
  // error, while /cut breaks off after a 200 and is a body error. Its 20000 bytes are well under
  // the 1 MiB limit, so size can't be the cause.
  portal.route("GET", "/drop", [](const test::RecordedRequest&) { return ScriptedReply::dropped(); });
  portal.route("GET", "/cut", [](const test::RecordedRequest&) {
    ScriptedReply r = ScriptedReply::text(200, std::string(20000, 'c'), "a/b");
    r.cut_body = true;
    return r;
  });
  for (const char* path : {"/drop", "/cut"}) {
    SCOPED_TRACE(path);
    auto failed = get(path, policy());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, std::string_view(path) == "/drop" ? K::Network : K::BodyRead);
    EXPECT_FALSE(failed.error().cause.empty());
    const std::string prefix =
        std::string_view(path) == "/drop" ? "сетевая ошибка: " : "ошибка чтения тела: ";
    EXPECT_EQ(format_download_error(failed.error()), prefix + failed.error().cause);
  }
}

// The streamed download: the same rules, the body handed on in chunks as it arrives.
struct StreamedDownload : CheckedDownload {
  // Stands in for the output file and keeps count of the chunks and the largest one, so a test can
  // tell streaming from one big write.
  struct Sink {
    std::string bytes;
    std::size_t chunks = 0;
    std::size_t largest = 0;
    std::optional<std::size_t> fail_after;  // bytes
  };
  // The callback refers to `sink`, which must outlive the call; the result is the number of bytes
  // on success.
  std::expected<std::uint64_t, DownloadError> stream(std::string_view path, const DownloadPolicy& p,
                                                     Sink& sink) {
    return download_to_file(transport, portal.base_url() + std::string(path), p,
                            [&sink](std::string_view chunk) -> std::expected<void, std::string> {
                              // Tested before the append, so a refused chunk leaves `bytes` as it
                              // was and never beyond fail_after.
                              if (sink.fail_after && sink.bytes.size() + chunk.size() > *sink.fail_after)
                                return std::unexpected(std::string("No space left on device"));
                              sink.bytes.append(chunk);
                              ++sink.chunks;
                              sink.largest = std::max(sink.largest, chunk.size());
                              return {};
                            });
  }
};

TEST_F(StreamedDownload, BodyArrivesInChunksUnderTheExactLimitBehindCheckedRedirects) {
  std::string body(12 << 20, '\0');
  // The values climb by about one per byte (0, 1, 2 and so on, with 44 right after 42), so a piece
  // shifted by a byte shows in the comparison, which a body of one repeated character would hide.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) >> 7);
  portal.route("GET", "/big",
               [body](const test::RecordedRequest&) { return ScriptedReply::text(200, body, "a/b"); });
  portal.route("GET", "/moved",
               [](const test::RecordedRequest&) { return ScriptedReply::redirect(302, "/big"); });
  Sink sink;
  auto got = stream("/moved", policy(body.size()), sink);
  ASSERT_TRUE(got) << format_download_error(got.error());
  EXPECT_EQ(*got, body.size());
  // Compared inside EXPECT_TRUE, so a mismatch doesn't print two strings of 12 MiB.
  EXPECT_TRUE(sink.bytes == body);
  // More than 100 chunks for 12582912 bytes puts the average below 125000 bytes a chunk.
  EXPECT_GT(sink.chunks, 100u);
  EXPECT_LE(sink.largest, 1u << 20);

  // One byte too many is an error, but earlier chunks may have reached the sink by then: a failed
  // download can leave a partial output behind.
  Sink over;
  EXPECT_EQ(stream("/big", policy(body.size() - 1), over).error(), DownloadError::too_large(body.size() - 1));
  EXPECT_LT(over.bytes.size(), body.size());
}

TEST_F(StreamedDownload, RefusedHopsStatusesWriteAndReadFailuresAreErrors) {
  portal.route("GET", "/away", [](const test::RecordedRequest&) {
    return ScriptedReply::redirect(302, "https://elsewhere.example/f");
  });
  portal.route("GET", "/gone", [](const test::RecordedRequest&) { return ScriptedReply::text(404, "нет"); });
  portal.route("GET", "/ok", [](const test::RecordedRequest&) {
    return ScriptedReply::text(200, std::string(100'000, 'o'), "a/b");
  });
  portal.route("GET", "/cut", [](const test::RecordedRequest&) {
    ScriptedReply r = ScriptedReply::text(200, std::string(200'000, 'c'), "a/b");
    r.cut_body = true;
    return r;
  });
  Sink sink;
  EXPECT_EQ(stream("/away", policy(), sink).error().kind, K::UntrustedHost);
  EXPECT_EQ(stream("/gone", policy(), sink).error(), DownloadError::http_status(404));
  // Neither the refused hop nor the 404 with its short body may hand anything to the sink.
  EXPECT_TRUE(sink.bytes.empty());
  EXPECT_EQ(download_to_file(transport, "http://127.0.0.1:1/f", policy(),
                             [](std::string_view) { return std::expected<void, std::string>(); })
                .error()
                .kind,
            K::NotHttps);

  // The body is 100000 bytes and the sink refuses the chunk that would take it past 50000. The
  // callback's own message becomes the cause of the error.
  Sink full;
  full.fail_after = 50'000;
  auto write_failed = stream("/ok", policy(), full);
  ASSERT_FALSE(write_failed);
  EXPECT_EQ(write_failed.error(), DownloadError::failed(K::Write, "No space left on device"));
  EXPECT_EQ(format_download_error(write_failed.error()), "ошибка записи файла: No space left on device");

  // This sink accepts everything, so the error can only come from the reading side and has to be
  // told apart from a write failure.
  Sink cut;
  auto read_failed = stream("/cut", policy(), cut);
  ASSERT_FALSE(read_failed);
  EXPECT_EQ(read_failed.error().kind, K::BodyRead);
  EXPECT_FALSE(read_failed.error().cause.empty());
}

}  // namespace
}  // namespace qov
