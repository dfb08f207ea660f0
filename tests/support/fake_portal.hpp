#pragma once
// The fake portal: a real HTTP or HTTPS server on 127.0.0.1 (ephemeral port) for tests.
//
//   FakePortal portal;                                   // HTTPS with a fresh test CA
//   portal.script("im.user.get", ScriptedReply::result(R"({"id":7})"));
//   portal.script_token("refresh_token", ScriptedReply::json(200, token_reply_json("a2", "r2")));
//   ... client with base_url(), token_url() and ca_file() ...
//   auto reqs = portal.requests_for("im.user.get");       // method, form pairs in order, headers, time
//
// Routes, in this order: custom routes (`route`), the token endpoint "/oauth/token/" (GET, scripts per
// grant_type), "/rest/{method}.json" (any HTTP method, scripts per REST method), then a 404.
// A REST method with nothing scripted gets the default reply: 404 with an "ERROR_METHOD_NOT_FOUND"
// error, unless `set_default_reply` changed it. Every request is recorded, whatever route served it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/test_certs.hpp"

namespace httplib {
class Server;
}

namespace qov::test {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

struct ScriptedReply {
  int status = 200;
  std::string body;
  // Reply headers in order; "Content-Type" defaults to application/json when not given here.
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // wait before answering
  bool drop = false;                   // close the connection without any reply head
  bool cut_body = false;               // announce the whole body, send half of it, close
  // A slow line: the body goes out `trickle_bytes` at a time with `trickle_gap` between the pieces.
  std::size_t trickle_bytes = 0;
  std::chrono::milliseconds trickle_gap{0};
  // Take the request and send nothing at all until the client hangs up or the portal ends.
  bool silent = false;

  static ScriptedReply json(int status, std::string body) {
    return {status, std::move(body), {}, {}, false, false, 0, {}, false};
  }
  // 200 with {"result": <result_json>}.
  static ScriptedReply result(std::string_view result_json);
  // 200 (or the given status) with {"error": code, "error_description": description}.
  static ScriptedReply error(std::string_view code, std::string_view description, int status = 200);
  static ScriptedReply text(int status, std::string body, std::string content_type = "text/html");
  static ScriptedReply redirect(int status, std::string location);
  static ScriptedReply dropped() {
    ScriptedReply r;
    r.drop = true;
    return r;
  }
  static ScriptedReply silence() {
    ScriptedReply r;
    r.silent = true;
    return r;
  }
  ScriptedReply& with_delay(std::chrono::milliseconds d) {
    delay = d;
    return *this;
  }
  ScriptedReply& trickled(std::size_t bytes, std::chrono::milliseconds gap) {
    trickle_bytes = bytes;
    trickle_gap = gap;
    return *this;
  }
  ScriptedReply& with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

struct RecordedRequest {
  std::string http_method;  // "GET", "POST", ...
  std::string path;         // without the query
  std::string query;        // raw, without "?"
  std::string rest_method;  // "im.user.get" for "/rest/im.user.get.json", else empty
  FormPairs form;           // decoded pairs of a form body, else of the query, in order
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, sorted by name
  std::string body;
  std::chrono::steady_clock::time_point at;  // when the request reached the server

  // First value of a form pair / header (header names compare without case); none when missing.
  std::optional<std::string> form_value(std::string_view name) const;
  std::optional<std::string> header(std::string_view name) const;
  // Form names in order (handy for asserting field order).
  std::vector<std::string> form_names() const;
};

// Decodes an application/x-www-form-urlencoded text ("+" is a space, %XX a byte).
FormPairs decode_form(std::string_view text);

// A token endpoint success body: access/refresh token, expires_in, client_endpoint, user_id and a few
// plain members; `extra_members` (without braces, e.g. R"("scope":"im")") is appended when given.
std::string token_reply_json(std::string_view access_token, std::string_view refresh_token,
                             std::int64_t expires_in = 3600, std::string_view client_endpoint = "",
                             std::optional<std::int64_t> user_id = std::nullopt,
                             std::string_view extra_members = "");

class FakePortal {
 public:
  enum class Scheme { Http, Https };
  struct Options {
    Scheme scheme = Scheme::Https;
    // DNS names the server certificate also carries (for tests that map names to 127.0.0.1).
    std::vector<std::string> extra_dns_names;
    // Use a CA from another portal instead of a fresh one (several servers, one trust anchor).
    std::optional<TestCertificates> certificates;
    // How long an idle connection stays open. Short, so that a test's server stops at once; a
    // benchmark of the client's own costs keeps them as long as a web server would.
    std::chrono::seconds keep_alive{1};
  };
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  FakePortal();  // HTTPS
  explicit FakePortal(Scheme scheme);
  explicit FakePortal(Options options);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  // Start-up failure text (empty when the server runs); tests ASSERT on `ok()`.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  std::uint16_t port() const { return port_; }
  Scheme scheme() const { return scheme_; }
  // "https://127.0.0.1:PORT" (no trailing "/"); `url(host)` puts another host name in (for SAN names).
  std::string base_url() const;
  std::string url(std::string_view host) const;
  std::string rest_endpoint() const { return base_url() + "/rest/"; }
  std::string token_url() const { return base_url() + "/oauth/token/"; }
  // PEM file of the CA that signed the server certificate (HTTPS only; empty path for HTTP).
  std::filesystem::path ca_file() const { return certs_ ? certs_->ca_file : std::filesystem::path(); }
  const std::optional<TestCertificates>& certificates() const { return certs_; }

  // REST replies: a queue per method (consumed in order), then the method's sticky reply, then the
  // default reply.
  void script(std::string rest_method, ScriptedReply reply);
  void set_method_reply(std::string rest_method, ScriptedReply reply);
  void set_default_reply(ScriptedReply reply);

  // Token endpoint, per grant_type ("authorization_code", "refresh_token"): queue, then sticky reply,
  // then 400 {"error":"invalid_request"}.
  void script_token(std::string grant_type, ScriptedReply reply);
  void set_token_reply(std::string grant_type, ScriptedReply reply);
  // Requests that reached the token endpoint (all grants when `grant_type` is empty).
  std::size_t token_request_count(std::string_view grant_type = "") const;
  std::vector<RecordedRequest> token_requests() const;

  // A custom route: exact path (no query), HTTP method "GET", "POST", ... or "*" for any.
  void route(std::string http_method, std::string path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_for(std::string_view rest_method) const;
  std::size_t request_count() const;
  // Blocks until at least `n` requests were recorded or the timeout passed; true when reached.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;
  void clear_requests();

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };
  struct Scripts {
    std::deque<ScriptedReply> queue;
    std::optional<ScriptedReply> sticky;
  };

  void start(Options options);
  ScriptedReply dispatch(const RecordedRequest& req);
  static std::optional<ScriptedReply> take(std::map<std::string, Scripts, std::less<>>& m,
                                           std::string_view key);

  TempDir dir_{"qov-portal"};
  Scheme scheme_;
  std::optional<TestCertificates> certs_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  std::string error_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, Scripts, std::less<>> rest_;
  std::map<std::string, Scripts, std::less<>> token_;
  std::vector<Route> routes_;
  ScriptedReply default_reply_;
};

}  // namespace qov::test
