/*
 * Runs an HTTP or HTTPS server on a loopback port inside the test process and answers from replies
 * the test has scripted. The constructor ends in `start`, which binds a free port and runs the
 * accept loop on `thread_`; a failure is left in `error_`. For each request the handler builds a
 * record, lets `dispatch` choose the reply, stores the record, wakes waiters and then sends, cuts,
 * trickles, withholds or drops the reply. Handlers run on server threads while tests script and
 * read from their own, so `mu_` guards the records, routes and scripts.
 */
#include "support/fake_portal.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qov::test {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
  // have.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Escapes quotes, backslashes and control characters; a newline becomes a backslash followed by
// u000a. Bytes from 0x20 up pass unchanged, so UTF-8 text survives.
std::string json_quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Returns -1 for a character that is not a hex digit, which percent_decode uses as its validity
// check.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Converts from network byte order. Other address families, such as Unix sockets, give -1, which
// matches no real port.
int port_of(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// Server side sockets of open connections whose local port is `local_port` (and peer port
// `remote_port` unless it is -1).
std::vector<int> connection_sockets(int local_port, int remote_port) {
  std::vector<int> out;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    int fd = std::atoi(e->d_name);
    // Skips the standard streams, and also "." and "..", whose names atoi turns into 0.
    if (fd <= 2) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    // Fails for descriptors that are not sockets, which filters out files and pipes.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    // A listening socket has no peer, so the server's listener is left out although it shares the
    // local port.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    // A client in the same process owns the other end of the connection. With the server on 40000
    // and the client on 50000, only the server's end has local port 40000; the client's end has
    // the two ports reversed.
    if (port_of(local) == local_port && (remote_port == -1 || port_of(peer) == remote_port))
      out.push_back(fd);
  }
  ::closedir(d);
  return out;
}

// Finds the server side socket of one connection by its two loopback ports.
int find_connection_socket(int local_port, int remote_port) {
  // Returns -1 if the connection is already gone; callers check for that before using the
  // descriptor.
  auto fds = connection_sockets(local_port, remote_port);
  return fds.empty() ? -1 : fds.front();
}

}  // namespace

// Splits first and decodes afterwards, so an encoded "&" or "=" stays inside its value. Order and
// repeated names are kept and empty parts are skipped: "a=1&&b" gives a with "1" and b with an
// empty value.
FormPairs decode_form(std::string_view text) {
  FormPairs out;
  if (text.empty()) return out;
  std::size_t start = 0;
  // The start may equal the size after a trailing "&". The last part is then empty and the loop
  // ends through the break.
  while (start <= text.size()) {
    std::size_t amp = text.find('&', start);
    std::string_view part =
        text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!part.empty()) {
      // Only the first "=" separates, so "a=b=c" gives the value "b=c".
      std::size_t eq = part.find('=');
      if (eq == std::string_view::npos)
        out.emplace_back(percent_decode(part), "");
      else
        out.emplace_back(percent_decode(part.substr(0, eq)), percent_decode(part.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

ScriptedReply ScriptedReply::result(std::string_view result_json) {
  // The text is inserted unquoted and has to be valid JSON already; a string result must bring its
  // own quotes. `error` below quotes its arguments itself.
  return json(200, "{\"result\":" + std::string(result_json) + "}");
}

ScriptedReply ScriptedReply::error(std::string_view code, std::string_view description, int status) {
  return json(status,
              "{\"error\":" + json_quote(code) + ",\"error_description\":" + json_quote(description) + "}");
}

ScriptedReply ScriptedReply::text(int status, std::string body, std::string content_type) {
  ScriptedReply r = json(status, std::move(body));
  // The request handler lets a Content-Type header replace its default of application/json.
  r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}

ScriptedReply ScriptedReply::redirect(int status, std::string location) {
  ScriptedReply r = json(status, "");
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

std::optional<std::string> RecordedRequest::form_value(std::string_view name) const {
  // The first match wins when a name is repeated; use `form` directly to see the others.
  for (const auto& [k, v] : form)
    if (k == name) return v;
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // Header names are stored in lower case, so lowering the wanted name makes the lookup
  // independent of case.
  std::string key = lower(name);
  for (const auto& [k, v] : headers)
    if (k == key) return v;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::form_names() const {
  std::vector<std::string> out;
  for (const auto& p : form) out.push_back(p.first);
  return out;
}

std::string token_reply_json(std::string_view access_token, std::string_view refresh_token,
                             std::int64_t expires_in, std::string_view client_endpoint,
                             std::optional<std::int64_t> user_id, std::string_view extra_members) {
  std::string s = "{\"access_token\":" + json_quote(access_token) +
                  ",\"refresh_token\":" + json_quote(refresh_token) +
                  ",\"expires_in\":" + std::to_string(expires_in);
  // An empty endpoint or a missing user id leaves the member out altogether, while a user id of 0
  // is still written.
  if (!client_endpoint.empty()) s += ",\"client_endpoint\":" + json_quote(client_endpoint);
  if (user_id) s += ",\"user_id\":" + std::to_string(*user_id);
  s += ",\"member_id\":\"m-1\",\"scope\":\"im,user\"";
  // Inserted as it is: the caller passes finished JSON members without a leading comma.
  if (!extra_members.empty()) s += "," + std::string(extra_members);
  return s + "}";
}

FakePortal::FakePortal() : FakePortal(Options{}) {}
FakePortal::FakePortal(Scheme scheme) : FakePortal(Options{scheme, {}, std::nullopt}) {}
FakePortal::FakePortal(Options options) : scheme_(options.scheme) {
  // Has to be set before `start`, as a server thread may read it once the port is open.
  default_reply_ = ScriptedReply::error("ERROR_METHOD_NOT_FOUND", "Method not found (nothing scripted)", 404);
  start(std::move(options));
}

FakePortal::~FakePortal() {
  // The order matters: stop accepting, cut the open connections, then join. The server may be null
  // and the thread not running if `start` gave up early, hence the checks.
  if (server_) server_->stop();
  // Idle keep-alive connections would hold the server's workers for their whole keep-alive time.
  if (port_ != 0)
    for (int fd : connection_sockets(port_, -1)) ::shutdown(fd, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
}

void FakePortal::start(Options options) {
  // A dropped connection may make the server write into a closed socket.
  ::signal(SIGPIPE, SIG_IGN);
  if (scheme_ == Scheme::Https) {
    // Passing certificates in saves generating them and lets several portals share one set.
    if (options.certificates) {
      certs_ = options.certificates;
    } else {
      auto c = generate_test_certificates(dir_.path(), options.extra_dns_names);
      if (!c) {
        error_ = c.error();
        return;
      }
      certs_ = *c;
    }
    server_ = std::make_unique<httplib::SSLServer>(certs_->cert_file.c_str(), certs_->key_file.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) {
    error_ = "server set-up failed";
    return;
  }
  server_->set_keep_alive_timeout(options.keep_alive.count());
  // Replies go out at once: a head and body written apart would otherwise wait for the client's
  // delayed acknowledgement (about 40 ms a request).
  server_->set_tcp_nodelay(true);
  // The body comes in as a separate argument because it is obtained in two ways: from the request,
  // or through a content reader.
  auto handle = [this](const httplib::Request& req, httplib::Response& res, std::string body) {
    RecordedRequest rec;
    rec.at = std::chrono::steady_clock::now();
    rec.http_method = req.method;
    rec.body = std::move(body);
    std::string_view target = req.target;
    std::size_t q = target.find('?');
    // Without a "?" the position is npos and substr takes the whole target.
    rec.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) rec.query = std::string(target.substr(q + 1));
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(lower(k), v);
    auto ctype = rec.header("content-type");
    // Parameters come from the body only if it is declared as a form. Otherwise the query string
    // is used, so a JSON upload still shows its query parameters in `form`.
    if (ctype && ctype->starts_with("application/x-www-form-urlencoded"))
      rec.form = decode_form(rec.body);
    else
      rec.form = decode_form(rec.query);
    constexpr std::string_view rest_prefix = "/rest/", rest_suffix = ".json";
    // The length test demands a name in between: "/rest/user.current.json" gives "user.current",
    // while "/rest/.json" has just the 11 characters of prefix and suffix and gives none.
    if (rec.path.starts_with(rest_prefix) && rec.path.ends_with(rest_suffix) &&
        rec.path.size() > rest_prefix.size() + rest_suffix.size())
      rec.rest_method =
          rec.path.substr(rest_prefix.size(), rec.path.size() - rest_prefix.size() - rest_suffix.size());

    // `dispatch` takes the lock itself, so it must run outside the locked block below. The request
    // is stored afterwards, so a route handler that calls `requests` does not find its own request
    // yet.
    ScriptedReply reply = dispatch(rec);
    {
      std::lock_guard lock(mu_);
      requests_.push_back(rec);
    }
    // Comes before the delay, stall or drop: waiters learn that the request has arrived, not that
    // it has been answered.
    cv_.notify_all();

    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    if (reply.silent) {
      // Until the client gives up (or the destructor shuts the connection): it then sees nothing.
      const int fd = find_connection_socket(req.local_port, req.remote_port);
      const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      // Polls in slices of 10 ms until the client hangs up or two minutes have passed. If no
      // socket was found the loop is skipped.
      while (fd >= 0 && std::chrono::steady_clock::now() < limit) {
        pollfd p{fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 10) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) break;
      }
      // Shut down and not closed: the descriptor belongs to the library, and closing it here could
      // hit an unrelated file that reuses the number.
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
      res.status = 500;
      return;
    }
    if (reply.drop) {
      int fd = find_connection_socket(req.local_port, req.remote_port);
      // Acts on the raw socket, below TLS, so the client sees the connection end without a reply.
      // The 500 set next can reach it only if no socket was found.
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
      res.status = 500;
      return;
    }
    res.status = reply.status;
    std::string content_type = "application/json";
    for (const auto& [k, v] : reply.headers) {
      // The content type is kept apart because the calls below take it as an argument; setting it
      // as a header too would send it twice.
      if (lower(k) == "content-type")
        content_type = v;
      else
        res.set_header(k, v);
    }
    if (reply.cut_body) {
      // Shared ownership, as the library calls the provider after this handler has returned.
      auto body = std::make_shared<std::string>(std::move(reply.body));
      res.set_content_provider(body->size(), content_type,
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // The full length is announced but only half is written, and
                                 // returning false then aborts the connection. For a 10-byte body
                                 // the client is promised 10 bytes and gets 5.
                                 if (offset == 0) sink.write(body->data(), body->size() / 2);
                                 return false;
                               });
    } else if (reply.trickle_bytes > 0) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      res.set_content_provider(body->size(), content_type,
                               [body, piece = reply.trickle_bytes, gap = reply.trickle_gap](
                                   std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // The pause comes before each piece except the first. A 10-byte
                                 // body with a piece size of 4 goes out as 4, 4 and 2 bytes with
                                 // two pauses.
                                 if (offset > 0) std::this_thread::sleep_for(gap);
                                 // Checked after the pause, since the client may have gone in the
                                 // meantime; false ends the transfer.
                                 if (!sink.is_writable()) return false;
                                 return sink.write(body->data() + offset,
                                                   std::min(piece, body->size() - offset));
                               });
    } else {
      res.set_content(reply.body, content_type);
    }
  };
  auto plain = [handle](const httplib::Request& req, httplib::Response& res) { handle(req, res, req.body); };
  // Bodies are read through a content reader: the library's own reading refuses form bodies above
  // 8 KiB with a 413 before any handler runs, which would hide large uploads from the tests.
  auto with_body = [handle](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
    std::string body;
    reader([&](const char* data, std::size_t n) {
      body.append(data, n);
      return true;
    });
    handle(req, res, std::move(body));
  };
  server_->Get(".*", plain);
  server_->Post(".*", with_body);
  server_->Put(".*", with_body);
  server_->Patch(".*", with_body);
  server_->Delete(".*", plain);
  server_->Options(".*", plain);

  // Binding happens here and not on the thread, so the port is known and `base_url` is usable once
  // the constructor returns.
  int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    error_ = "bind failed";
    return;
  }
  port_ = static_cast<std::uint16_t>(port);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // `stop` is a no-op until the accept loop runs; wait for it so the destructor cannot hang.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server_->is_running()) error_ = "server did not start";
}

// The caller must hold `mu_`. Queued replies are used once each and come before the sticky one:
// with A and B queued and S sticky the answers are A, B, S, S. An empty result leaves the fallback
// to the caller.
std::optional<ScriptedReply> FakePortal::take(std::map<std::string, Scripts, std::less<>>& m,
                                              std::string_view key) {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  if (!it->second.queue.empty()) {
    ScriptedReply r = std::move(it->second.queue.front());
    it->second.queue.pop_front();
    return r;
  }
  return it->second.sticky;
}

ScriptedReply FakePortal::dispatch(const RecordedRequest& req) {
  Handler handler;
  {
    std::lock_guard lock(mu_);
    // Routes come before scripted replies, and among them the one registered first wins, so an
    // early "*" route hides later ones for the same path.
    for (const auto& r : routes_)
      if (r.path == req.path && (r.method == "*" || r.method == req.http_method)) {
        handler = r.handler;
        break;
      }
    if (!handler) {
      if (req.path == "/oauth/token/") {
        // A token request without a grant type is looked up under the empty name.
        std::string grant = req.form_value("grant_type").value_or("");
        if (auto r = take(token_, grant)) return *r;
        return ScriptedReply::error("invalid_request", "nothing scripted for grant " + grant, 400);
      }
      if (!req.rest_method.empty()) {
        if (auto r = take(rest_, req.rest_method)) return *r;
        return default_reply_;
      }
      return ScriptedReply::text(404, "not found", "text/plain");
    }
  }
  // Called on a copy after the lock is released, so a handler may script replies or read requests
  // without blocking on `mu_`. It may run on several server threads at once.
  return handler(req);
}

std::string FakePortal::base_url() const {
  return url("127.0.0.1");
}

std::string FakePortal::url(std::string_view host) const {
  // The host is up to the caller, so a test can use a name from its certificate while the port
  // stays the same.
  return std::string(scheme_ == Scheme::Https ? "https://" : "http://") + std::string(host) + ":" +
         std::to_string(port_);
}

void FakePortal::script(std::string rest_method, ScriptedReply reply) {
  std::lock_guard lock(mu_);
  rest_[std::move(rest_method)].queue.push_back(std::move(reply));
}

void FakePortal::set_method_reply(std::string rest_method, ScriptedReply reply) {
  std::lock_guard lock(mu_);
  // Leaves the queue alone: replies queued earlier or later for this method still go first.
  rest_[std::move(rest_method)].sticky = std::move(reply);
}

void FakePortal::set_default_reply(ScriptedReply reply) {
  std::lock_guard lock(mu_);
  default_reply_ = std::move(reply);
}

void FakePortal::script_token(std::string grant_type, ScriptedReply reply) {
  std::lock_guard lock(mu_);
  token_[std::move(grant_type)].queue.push_back(std::move(reply));
}

void FakePortal::set_token_reply(std::string grant_type, ScriptedReply reply) {
  std::lock_guard lock(mu_);
  token_[std::move(grant_type)].sticky = std::move(reply);
}

std::size_t FakePortal::token_request_count(std::string_view grant_type) const {
  std::size_t n = 0;
  // `token_requests` locks and returns a copy, so this method must not hold the lock itself. An
  // empty grant type counts each token request.
  for (const auto& r : token_requests())
    if (grant_type.empty() || r.form_value("grant_type") == grant_type) ++n;
  return n;
}

std::vector<RecordedRequest> FakePortal::token_requests() const {
  std::lock_guard lock(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_)
    if (r.path == "/oauth/token/") out.push_back(r);
  return out;
}

void FakePortal::route(std::string http_method, std::string path, Handler handler) {
  std::lock_guard lock(mu_);
  routes_.push_back({std::move(http_method), std::move(path), std::move(handler)});
}

std::vector<RecordedRequest> FakePortal::requests() const {
  std::lock_guard lock(mu_);
  // Returns a copy, so the caller can go through it while the server keeps adding records.
  return requests_;
}

std::vector<RecordedRequest> FakePortal::requests_for(std::string_view rest_method) const {
  std::lock_guard lock(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_)
    if (r.rest_method == rest_method) out.push_back(r);
  return out;
}

std::size_t FakePortal::request_count() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

bool FakePortal::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // `n` is the total since the start or the last `clear_requests`, not the number of further
  // requests. The condition is checked first, so requests already in count; false means the time
  // ran out.
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void FakePortal::clear_requests() {
  std::lock_guard lock(mu_);
  // Forgets the records only. Scripts, sticky replies and routes stay in force.
  requests_.clear();
}

}  // namespace qov::test
