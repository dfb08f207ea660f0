// Thread qov-avatars against the loopback HTTPS fake portal.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "avatars/avatar_fetch.hpp"
#include "avatars/avatar_loader.hpp"
#include "avatars/test_images.hpp"
#include "support/fake_portal.hpp"
#include "support/temp_dir.hpp"
#include "support/thread_names.hpp"

namespace qov {
namespace {

using namespace std::chrono_literals;
using test::FakePortal;
using test::RecordedRequest;
using test::ScriptedReply;

// Runs a real avatar loader thread against the fake portal and checks what it delivers, refuses
// and leaves behind. Tests put a reply on the portal, send a URL to the loader and read fitted
// images from a channel that the loader's callback fills. A refusal shows up as silence, so those
// tests send one more good URL and expect its image to arrive first. The address and URL rules are
// also tested directly as plain functions, without a thread.
ScriptedReply image(std::string bytes, std::string type = "image/png") {
  return ScriptedReply::text(200, std::move(bytes), std::move(type));
}

// Members are destroyed in reverse order: the receiver goes first, then the loader, then the
// portal. The portal therefore outlives the loader that talks to it.
class AvatarLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(portal_.ok()) << portal_.error();
    auto [tx, rx] = make_channel<AvatarImage>();
    events_ = std::move(rx);
    // The callback owns the only sender. It discards the result of send, because the receiver may
    // already be gone when a late image comes. The CA file lets the client accept the fake
    // portal's own certificate.
    loader_ = spawn_avatar_loader([tx = std::move(tx)](AvatarImage img) { (void)tx.send(std::move(img)); },
                                  portal_.base_url(), HttpAgentOptions{portal_.ca_file()});
  }

  void serve(const std::string& path, ScriptedReply reply) {
    portal_.route("GET", path, [reply](const RecordedRequest&) { return reply; });
  }
  std::string url(const std::string& path) const { return portal_.base_url() + path; }
  // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, not
  // the calling test.
  void request(std::string u) { ASSERT_TRUE(loader_.send(AvatarRequest{std::move(u)})); }

  // Empty after 20 s without an image, so a lost delivery fails the test instead of hanging it.
  std::optional<AvatarImage> next() { return std::move(events_.recv_timeout(20s).value); }

  // Requests are served in order: when the sentinel comes next, nothing earlier was delivered.
  void expect_nothing_before_sentinel() {
    // The sentinel is itself a portal request, so a test that counts requests must add one for it.
    serve("/sentinel.png", image(test::encode_png(2, 2)));
    request(url("/sentinel.png"));
    auto e = next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->url, url("/sentinel.png"));
  }

  FakePortal portal_;
  AvatarLoader loader_;
  Receiver<AvatarImage> events_;
};

TEST_F(AvatarLoaderTest, images_are_fitted_into_96_and_delivered_in_request_order) {
  serve("/wide.png", image(test::encode_png(200, 100)));
  // The JPEG is served under a generic content type and must still be decoded, so the type header
  // cannot be what decides.
  serve("/small.jpg", image(test::encode_jpeg(48, 48, 200), "application/octet-stream"));
  serve("/tall.png", image(test::encode_png(1, 1000)));
  request(url("/wide.png"));
  request(url("/small.jpg"));
  request(url("/tall.png"));
  struct Want {
    std::string path;
    std::uint32_t w, h;
  };
  // 200 x 100 is scaled by 0.48 to 96 x 48. For 1 x 1000 the width would be 0.096 and is raised to
  // 1.
  for (const Want& want : {Want{"/wide.png", 96, 48}, Want{"/small.jpg", 96, 96}, Want{"/tall.png", 1, 96}}) {
    auto e = next();
    ASSERT_TRUE(e) << want.path;
    EXPECT_EQ(e->url, url(want.path));
    EXPECT_EQ(e->width, want.w);
    EXPECT_EQ(e->height, want.h);
    // Four bytes per pixel: the wide image has 96 * 48 * 4 = 18432.
    EXPECT_EQ(e->pixels.size(), std::size_t{want.w} * want.h * 4);
  }
}

TEST_F(AvatarLoaderTest, failed_downloads_and_non_images_deliver_nothing) {
  // The 404 and 500 replies carry valid PNG bytes, so only the status can be the reason that
  // nothing is delivered.
  serve("/missing.png", ScriptedReply::text(404, test::encode_png(4, 4), "image/png"));
  serve("/page.png", ScriptedReply::text(200, "<html><body>Войдите</body></html>"));
  serve("/empty.png", image(""));
  serve("/moved.png", ScriptedReply::text(302, "", "text/plain"));  // no Location
  serve("/error.png", ScriptedReply::text(500, test::encode_png(4, 4), "image/png"));
  for (const char* p : {"/missing.png", "/page.png", "/empty.png", "/moved.png", "/error.png"})
    request(url(p));
  request("");  // ignored without a request
  expect_nothing_before_sentinel();
  for (const RecordedRequest& r : portal_.requests()) EXPECT_NE(r.path, "/") << "the empty URL was requested";
  // Five failing URLs and the sentinel make six. The empty URL adds none, and neither a retry nor
  // a follow-up of the 302 may add one.
  EXPECT_EQ(portal_.request_count(), 6u);
}

TEST_F(AvatarLoaderTest, a_redirect_to_an_image_is_followed) {
  serve("/old.png", ScriptedReply::redirect(302, url("/new.png")));
  serve("/new.png", image(test::encode_png(10, 10)));
  request(url("/old.png"));
  auto e = next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->url, url("/old.png")) << "the GUI's key is the URL it asked for";
  EXPECT_EQ(e->width, 96u);
}

TEST_F(AvatarLoaderTest, local_file_and_other_scheme_urls_are_never_read) {
  test::TempDir dir("qov-avatar");
  // A real, decodable image: if any of these URLs were read, it would be delivered ahead of the
  // sentinel.
  test::write_file(dir / "secret.png", test::encode_png(8, 8));
  request("file://" + (dir / "secret.png").string());
  request("FILE://" + (dir / "secret.png").string());
  request((dir / "secret.png").string());  // a bare path
  request("ftp://127.0.0.1:" + std::to_string(portal_.port()) + "/a.png");
  // The first URL here is allowed and only its target is local, so the scheme has to be checked
  // again after a redirect.
  serve("/to-file.png", ScriptedReply::redirect(302, "file://" + (dir / "secret.png").string()));
  request(url("/to-file.png"));
  expect_nothing_before_sentinel();
}

TEST_F(AvatarLoaderTest, oversized_header_is_refused) {
  // Only the width is over the 4096 limit; one side is enough for a refusal.
  serve("/huge.png", image(test::encode_png(5000, 2)));
  request(url("/huge.png"));
  expect_nothing_before_sentinel();
}

// The fake portal listens on 127.0.0.1. Named "localhost", it is a portal whose host is not
// 127.0.0.1: an avatar URL naming 127.0.0.1 then points at a local service of this machine.
TEST_F(AvatarLoaderTest, local_addresses_are_refused_unless_the_host_is_the_portals_own) {
  auto [tx, rx] = make_channel<AvatarImage>();
  const std::string named = "https://localhost:" + std::to_string(portal_.port());
  AvatarLoader other =
      spawn_avatar_loader([tx = std::move(tx)](AvatarImage img) { (void)tx.send(std::move(img)); }, named,
                          HttpAgentOptions{portal_.ca_file()});
  serve("/local.png", image(test::encode_png(4, 4)));
  serve("/hop.png", ScriptedReply::redirect(302, url("/local.png")));
  serve("/own.png", image(test::encode_png(6, 6)));
  ASSERT_TRUE(other.send(AvatarRequest{url("/local.png")}));   // 127.0.0.1 by address
  ASSERT_TRUE(other.send(AvatarRequest{named + "/hop.png"}));  // the portal's host, then 127.0.0.1
  ASSERT_TRUE(other.send(AvatarRequest{named + "/own.png"}));  // the portal's own host
  // Requests are served in order, so receiving the third image first shows that the two before it
  // delivered nothing.
  auto first = rx.recv_timeout(20s);
  ASSERT_TRUE(first.value);
  EXPECT_EQ(first.value->url, named + "/own.png");
  std::vector<std::string> paths;
  for (const RecordedRequest& r : portal_.requests()) paths.push_back(r.path);
  // /local.png is missing from the list: the refusal comes before a request is sent, both for the
  // direct URL and for the redirect. /hop.png is there because its own host is allowed.
  EXPECT_EQ(paths, (std::vector<std::string>{"/hop.png", "/own.png"}));

  // The fixture's loader has 127.0.0.1 as its portal: the same avatar comes through.
  request(url("/local.png"));
  auto own = next();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->url, url("/local.png"));
}

TEST(AvatarAddress, local_and_public_addresses) {
  // Sets the first four bytes; the other twelve become zero and the v6 flag keeps its default.
  auto v4 = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    IpAddress ip;
    ip.bytes = {a, b, c, d};
    return ip;
  };
  auto v6 = [](std::array<std::uint8_t, 16> bytes) {
    IpAddress ip;
    ip.v6 = true;
    ip.bytes = bytes;
    return ip;
  };
  struct Case {
    const char* name;
    IpAddress ip;
    bool local;
  };
  // The pairs sit on range edges: 172.16 to 172.31 is local while 172.15 and 172.32 are not, and
  // 100.64 is local while 100.128 is not. An IPv4-mapped IPv6 address is judged by the IPv4
  // address in its last four bytes.
  const Case cases[] = {
      {"127.0.0.1", v4(127, 0, 0, 1), true},
      {"127.9.9.9", v4(127, 9, 9, 9), true},
      {"0.0.0.0", v4(0, 0, 0, 0), true},
      {"10.1.2.3", v4(10, 1, 2, 3), true},
      {"172.16.0.1", v4(172, 16, 0, 1), true},
      {"172.31.255.255", v4(172, 31, 255, 255), true},
      {"172.32.0.1", v4(172, 32, 0, 1), false},
      {"172.15.0.1", v4(172, 15, 0, 1), false},
      {"192.168.1.1", v4(192, 168, 1, 1), true},
      {"169.254.169.254", v4(169, 254, 169, 254), true},
      {"100.64.0.1", v4(100, 64, 0, 1), true},
      {"100.128.0.1", v4(100, 128, 0, 1), false},
      {"8.8.8.8", v4(8, 8, 8, 8), false},
      {"193.168.1.1", v4(193, 168, 1, 1), false},
      {"::1", v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), true},
      {"::", v6({}), true},
      {"fe80::1", v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), true},
      {"fd00::1", v6({0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), true},
      {"::ffff:127.0.0.1", v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}), true},
      {"::ffff:8.8.8.8", v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 8, 8, 8, 8}), false},
      {"2001:db8::1", v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_local_address(c.ip), c.local) << c.name;

  const IpAddress loopback = v4(127, 0, 0, 1);
  const IpAddress public_ip = v4(8, 8, 8, 8);
  // The port, the letter case and a trailing dot do not count when hosts are compared, but the
  // whole name must match: portal.example.evil is refused.
  auto check = avatar_connect_check("https://Portal.Example:8443/");
  EXPECT_TRUE(check(public_ip, "cdn.example.com"));
  EXPECT_FALSE(check(loopback, "cdn.example.com"));
  EXPECT_TRUE(check(loopback, "portal.example"));
  EXPECT_TRUE(check(loopback, "PORTAL.example."));
  EXPECT_FALSE(check(loopback, "portal.example.evil"));
  EXPECT_FALSE(check(loopback, "127.0.0.1"));
  EXPECT_TRUE(avatar_connect_check("http://127.0.0.1:5000")(loopback, "127.0.0.1"));
  // With no portal URL no host is exempt, so local addresses are refused while public ones still
  // pass.
  EXPECT_FALSE(avatar_connect_check("")(loopback, "127.0.0.1"));
  EXPECT_TRUE(avatar_connect_check("")(public_ip, "cdn.example.com"));
}

TEST(AvatarUrl, only_absolute_http_and_https_urls_with_a_host_are_fetched) {
  struct Case {
    const char* url;
    bool fetched;
  };
  const Case cases[] = {
      {"https://cdn.example.com/a.png", true},
      {"http://127.0.0.1:8080/a.png?x=1", true},
      {"HTTPS://cdn.example.com/a.png", true},
      {"", false},
      {"file:///etc/passwd", false},
      {"file://host/share/a.png", false},
      {"/upload/a.png", false},
      {"//cdn.example.com/a.png", false},
      {"ftp://cdn.example.com/a.png", false},
      {"data:image/png;base64,AAAA", false},
      {"javascript:alert(1)", false},
      {"https://", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_fetchable_avatar_url(c.url), c.fetched) << c.url;
}

// At quit the loader gives up the request in flight, however silent its server, and its thread has
// ended when the loader's end returns: nothing of it runs on into the process's own teardown.
TEST_F(AvatarLoaderTest, ending_the_loader_gives_up_a_silent_request_and_ends_its_thread) {
  serve("/held.png", ScriptedReply::silence());
  request(url("/held.png"));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Waits until the portal has seen the request; otherwise the loader could end before anything
  // was in flight and the test would prove nothing.
  while (portal_.request_count() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(portal_.request_count(), 1u);
  ASSERT_GE(test::threads_named("qov-avatars"), 1u);
  const auto quit_at = std::chrono::steady_clock::now();
  // Assigning an empty loader ends the running one, and the assignment returns only after that
  // end, so the time taken is the cost of quitting.
  loader_ = AvatarLoader{};
  const auto took = std::chrono::steady_clock::now() - quit_at;
  EXPECT_EQ(test::threads_left_named("qov-avatars"), 0u);
  EXPECT_LT(took, 2s) << "the end waited for the silent server";
  // No wait is needed here: the thread has ended, so nothing can arrive later.
  EXPECT_FALSE(events_.try_recv().value);
}

}  // namespace
}  // namespace qov
