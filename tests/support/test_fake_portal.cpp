// The fake portal itself: what later tests rely on (TLS with the test CA, scripts, records, drops).
#include <gtest/gtest.h>
#include <httplib.h>

#include "support/fake_portal.hpp"

namespace qov::test {
namespace {

// Connects by IP address with verification on, so requests succeed only if the portal's
// certificate chains to its CA file and names 127.0.0.1.
std::unique_ptr<httplib::SSLClient> client_for(const FakePortal& p) {
  auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", p.port());
  c->set_ca_cert_path(p.ca_file().c_str());
  c->enable_server_certificate_verification(true);
  return c;
}

// One method gets both a one-time script and a standing reply: the first call must use up the
// script, the second must fall back to the standing one.
TEST(FakePortal, ServesScriptsInOrderThenStickyThenDefaultAndRecordsForms) {
  FakePortal p;
  ASSERT_TRUE(p.ok()) << p.error();
  p.script("im.user.get", ScriptedReply::result(R"({"id":1})"));
  p.set_method_reply("im.user.get", ScriptedReply::result(R"({"id":2})"));
  auto c = client_for(p);
  ASSERT_TRUE(c);
  // The keys are deliberately out of alphabetical order and the value is encoded: "x+y%5B%5D" must
  // be recorded as "x y[]", with b still ahead of a.
  auto r1 = c->Post("/rest/im.user.get.json", "b=2&a=x+y%5B%5D&auth=t", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r1) << httplib::to_string(r1.error());
  EXPECT_EQ(r1->body, R"({"result":{"id":1}})");
  auto r2 = c->Post("/rest/im.user.get.json", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->body, R"({"result":{"id":2}})");
  // Nothing was set for this method, so the default 404 answers it. The call still counts, which
  // makes three requests in total below.
  auto r3 = c->Post("/rest/im.other.json", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r3);
  EXPECT_EQ(r3->status, 404);

  auto reqs = p.requests_for("im.user.get");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].form, (FormPairs{{"b", "2"}, {"a", "x y[]"}, {"auth", "t"}}));
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(p.request_count(), 3u);
}

// Only the refresh grant has a reply set. The two token calls are asserted just to get some
// response, whatever its status, since the counts are the point: one for refresh_token, two
// overall.
TEST(FakePortal, TokenEndpointCountsPerGrantAndCustomRoutesWin) {
  FakePortal p;
  ASSERT_TRUE(p.ok()) << p.error();
  p.set_token_reply("refresh_token", ScriptedReply::json(200, token_reply_json("a", "r")));
  p.route("GET", "/oauth/authorize/", [](const RecordedRequest& r) {
    // Echoing the state shows that the handler sees the parsed query. The client does not follow
    // redirects by default, so nothing has to listen at the target.
    return ScriptedReply::redirect(
        302, "http://127.0.0.1:1/cb?code=c&state=" + r.form_value("state").value_or(""));
  });
  auto c = client_for(p);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Get("/oauth/token/?grant_type=refresh_token&refresh_token=r"));
  ASSERT_TRUE(c->Get("/oauth/token/?grant_type=authorization_code&code=x"));
  auto a = c->Get("/oauth/authorize/?state=s1");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 302);
  EXPECT_EQ(a->get_header_value("Location"), "http://127.0.0.1:1/cb?code=c&state=s1");
  EXPECT_EQ(p.token_request_count("refresh_token"), 1u);
  EXPECT_EQ(p.token_request_count(), 2u);
}

TEST(FakePortal, LargeFormBodiesReachTheScriptsAndAreRecorded) {
  FakePortal p(FakePortal::Scheme::Http);
  ASSERT_TRUE(p.ok()) << p.error();
  p.set_method_reply("im.v2.File.upload", ScriptedReply::result("1"));
  httplib::Client c("127.0.0.1", p.port());
  // 3 << 20 is 3145728 bytes, or 3 MiB. The letter Q needs no form encoding, so the recorded value
  // can be compared directly with what was sent.
  std::string content(3 << 20, 'Q');
  auto r = c.Post("/rest/im.v2.File.upload.json", "name=a&content=" + content,
                  "application/x-www-form-urlencoded");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  auto reqs = p.requests_for("im.v2.File.upload");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].form_value("content"), content);
}

TEST(FakePortal, DroppedConnectionGivesNoReplyHead) {
  FakePortal p(FakePortal::Scheme::Http);
  ASSERT_TRUE(p.ok()) << p.error();
  p.script("m", ScriptedReply::dropped());
  httplib::Client c("127.0.0.1", p.port());
  auto r = c.Post("/rest/m.json", "", "application/x-www-form-urlencoded");
  // The result is empty because no response arrived at all; an HTTP error status would still count
  // as a result.
  EXPECT_FALSE(r);
  // The client's failure alone does not show that the request was recorded, so allow up to a
  // second for it.
  EXPECT_TRUE(p.wait_for_requests(1, std::chrono::seconds(1)));
}

TEST(FakePortal, UntrustedClientRefusesTheTestCertificate) {
  FakePortal p;
  ASSERT_TRUE(p.ok()) << p.error();
  httplib::SSLClient c("127.0.0.1", p.port());
  c.enable_server_certificate_verification(true);
  c.set_ca_cert_path("/nonexistent-ca.pem");
  // Without a usable CA the handshake must fail. Had it gone through, even a 404 for this path
  // would make the result true and the test fail.
  EXPECT_FALSE(c.Get("/rest/x.json"));
}

}  // namespace
}  // namespace qov::test
