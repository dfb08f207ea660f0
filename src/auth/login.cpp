/*
 * Runs the local half of a browser sign-in. prepare_login binds the loopback listeners before it
 * hands out the authorize URL, so the port already answers when the browser comes back.
 * await_login_redirect then owns that PendingLogin and sweeps listeners and connections in one
 * loop. Each finished request head goes to answer_login_request, which touches no socket and
 * returns both the reply and the decision whether the wait is over. A request that decides nothing
 * gets its page, and the loop goes on.
 */
#include "auth/login.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "auth/login_page.hpp"
#include "auth/login_url.hpp"
#include "util/unicode.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace qov {
namespace {

// Slept after a sweep that accepted nothing, read nothing and answered nobody.
constexpr std::chrono::milliseconds kAcceptPoll{15};
// The whole request head of one connection, however it trickles in.
constexpr std::chrono::milliseconds kHeadBudget{2000};
// The limit below is tested after each chunk, so a head can reach 16384 + 1024 = 17408 bytes
// before reading stops.
constexpr std::size_t kReadChunk = 1024;
constexpr std::size_t kHeadLimit = 16384;
// Open connections at once; more wait in the listen queue until one is answered. Bounds the
// memory (one head each) and the descriptors a local client can make the wait hold.
constexpr std::size_t kMaxConnections = 64;
// Port 0 asks the system for a free port; with "localhost" it must be free on [::1] too.
constexpr int kEphemeralTries = 8;

// Takes the 36-character text form down to 32 digits; two of these make the 64 digits of the
// state.
std::string hex_of_uuid(std::string uuid) {
  std::erase(uuid, '-');
  return uuid;
}

// The parts are views into `line`, which must outlive them. `start` is npos between words, so a
// run of spaces yields no empty part: "GET  /cb" gives "GET" (offsets 0 to 2) and "/cb" (from
// offset 5).
std::vector<std::string_view> split_white_space(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t start = std::string_view::npos;
  utf8_for_each(line, [&](char32_t cp, std::size_t offset, std::size_t) {
    if (is_white_space(cp)) {
      if (start != std::string_view::npos) parts.push_back(line.substr(start, offset - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = offset;
    }
  });
  // The last word has no white space after it to push it.
  if (start != std::string_view::npos) parts.push_back(line.substr(start));
  return parts;
}

// The unset outcome is what keeps await_login_redirect waiting after this reply.
LoginAnswer reply_only(std::string_view status, std::string_view heading, std::string_view paragraph = {}) {
  return LoginAnswer{format_login_reply(status, heading, paragraph), std::nullopt};
}

// budget_end is fixed when the connection is accepted; later bytes do not extend it.
struct OpenConnection {
  LoopbackConnection conn;
  std::string head;
  std::chrono::steady_clock::time_point budget_end;
};

// Takes what has arrived on the connection. True when its head is complete: the blank line, the
// peer's end, a failed read, or more than the head limit.
bool read_head_part(OpenConnection& c) {
  while (true) {
    const std::size_t before = c.head.size();
    switch (c.conn.read_available(c.head, kReadChunk)) {
      // Returning at once lets the sweep go on to the other connections.
      case LoopbackConnection::ReadStatus::Nothing:
        return false;
      case LoopbackConnection::ReadStatus::Closed:
      case LoopbackConnection::ReadStatus::Failed:
        return true;
      case LoopbackConnection::ReadStatus::Data:
        break;
    }
    // The blank line may be split between two reads. With 100 bytes ending in CR LF CR, the search
    // starts at 97 and finds it once the final LF arrives at 100.
    const std::size_t from = before >= 3 ? before - 3 : 0;
    if (c.head.find("\r\n\r\n", from) != std::string::npos) return true;
    if (c.head.size() > kHeadLimit) return true;
  }
}

struct Listeners {
  LoopbackListener v4;
  LoopbackListener v6;
};

// IPv4 is bound first and IPv6 must then take the same number. With port 0, if IPv4 gets 50000 and
// [::1]:50000 is in use, `out` goes out of scope, which releases 50000, and the next round asks
// for another port.
std::expected<Listeners, OAuthError> bind_listeners(std::uint16_t port, bool also_v6) {
  for (int attempt = 0;; ++attempt) {
    Listeners out;
    auto v4 = LoopbackListener::bind_ipv4("127.0.0.1", port);
    if (!v4) {
      if (v4.error().address_in_use) return std::unexpected(OAuthError::port_busy(port));
      return std::unexpected(
          OAuthError::rejected(fmt::format("не удалось занять 127.0.0.1:{}: {}", port, v4.error().text)));
    }
    out.v4 = std::move(*v4);
    if (!also_v6) return out;
    const std::uint16_t bound = out.v4.local_port();
    auto v6 = LoopbackListener::bind_ipv6("::1", bound);
    if (v6) {
      out.v6 = std::move(*v6);
      return out;
    }
    if (v6.error().address_unavailable) return out;  // no IPv6 loopback: nobody can take it either
    if (v6.error().address_in_use) {
      // Someone else on [::1] would receive the browser's callback.
      if (port == 0 && attempt + 1 < kEphemeralTries) continue;
      // A fixed port gets one try. For port 0 the eighth clash ends here, and the number IPv4 was
      // given is reported, since 0 would say nothing.
      return std::unexpected(OAuthError::port_busy(port == 0 ? bound : port));
    }
    return std::unexpected(
        OAuthError::rejected(fmt::format("не удалось занять [::1]:{}: {}", bound, v6.error().text)));
  }
}

void close_listeners(PendingLogin& login) {
  login.listener.close();
  login.listener_v6.close();
}

}  // namespace

// Trailing slashes of the portal are dropped so that the path stays exactly the one
// is_fit_login_url accepts; the two keys are also the only ones it allows.
std::string build_authorize_url(const OAuthConfig& config, std::string_view state) {
  std::string_view portal = config.portal;
  while (!portal.empty() && portal.back() == '/') portal.remove_suffix(1);
  return fmt::format("{}/oauth/authorize/?client_id={}&state={}", portal, form_urlencode(config.client_id),
                     form_urlencode(state));
}

std::optional<std::string> auth_code_lookup(const LoginQuery& query) {
  auto it = query.find("code");
  if (it == query.end()) return std::nullopt;
  return it->second;
}

// Judges the request by its first line; the header lines are not used. The outcome is set in two
// cases: the portal's error, or a non-empty code, both after the state has matched.
LoginAnswer answer_login_request(std::string_view request_bytes, std::string_view state,
                                 std::string_view callback_path) {
  const std::string text = utf8_lossy(request_bytes);
  // Reached when a peer closes, fails or uses up its budget without sending a byte.
  if (text.empty()) return reply_only(kLoginStatusBadRequest, kLoginHeadingUnreadable);
  std::string_view line = text;
  // Without a line feed, as in a head cut short, the whole text is taken as the request line.
  if (auto lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  const auto parts = split_white_space(trim_white_space(line));
  if (parts.empty() || parts[0] != "GET")
    return reply_only(kLoginStatusMethodNotAllowed, kLoginHeadingMethod);

  // The protocol version is not looked at, so "GET /cb" is enough.
  const std::string_view target = parts.size() > 1 ? parts[1] : std::string_view{};
  const auto parsed = parse_login_target(target);
  // A browser's own extra requests, such as /favicon.ico, normally end here and do not disturb the
  // wait.
  if (!parsed || parsed->path != callback_path)
    return reply_only(kLoginStatusNotFound, kLoginHeadingNotFound);

  const LoginQuery query = decode_login_query(parsed->query);
  // The state is checked before anything else the request carries, the portal's error included.
  auto st = query.find("state");
  if (st == query.end() || st->second != state) {
    return reply_only(kLoginStatusBadRequest, kLoginHeadingBadState, kLoginParagraphBadState);
  }
  // An error wins over a code in the same query. The page gets the escaped text, the returned
  // OAuthError the raw one.
  if (auto err = query.find("error"); err != query.end()) {
    auto desc = query.find("error_description");
    const std::string description = desc == query.end() ? std::string() : desc->second;
    return LoginAnswer{
        format_login_reply(kLoginStatusBadRequest, kLoginHeadingFailed,
                           login_failed_paragraph(err->second, description)),
        std::unexpected(OAuthError::rejected(fmt::format("{}: {}", err->second, description)))};
  }
  auto code = auth_code_lookup(query);
  // "code=" counts as no code, so an empty string is never returned as a successful sign-in.
  if (!code || code->empty()) return reply_only(kLoginStatusNotFound, kLoginHeadingNotFound);
  return LoginAnswer{format_login_reply(kLoginStatusOk, kLoginHeadingDone, kLoginParagraphDone),
                     std::move(*code)};
}

std::expected<PendingLogin, OAuthError> prepare_login(const OAuthConfig& config,
                                                      std::chrono::milliseconds wait, const Clock& clock) {
  auto address = redirect_listen_address(config);
  if (!address) return std::unexpected(OAuthError::rejected(format_config_error(address.error())));
  const bool localhost = address->host == "localhost";
  // Only the loopback address: the code must never be reachable from another machine.
  if (!localhost && address->host != "127.0.0.1") {
    return std::unexpected(OAuthError::rejected(format_config_error(
        ConfigError::invalid_redirect_uri("хост redirect URI должен быть loopback (127.0.0.1/localhost)"))));
  }
  auto listeners = bind_listeners(address->port, localhost);
  if (!listeners) return std::unexpected(std::move(listeners.error()));
  // The IPv6 listener may be unopened. The open ones must not block: await_login_redirect calls
  // accept until nothing is waiting, and a blocking call would hold up reads and the deadline.
  for (LoopbackListener* l : {&listeners->v4, &listeners->v6}) {
    if (!l->is_open()) continue;
    if (auto nb = l->set_non_blocking(); !nb) return std::unexpected(OAuthError::rejected(nb.error().text));
  }

  PendingLogin login;
  // A version 4 UUID has 122 random bits, so the state carries 244.
  login.state = hex_of_uuid(uuid_v4()) + hex_of_uuid(uuid_v4());
  login.authorize_url = build_authorize_url(config, login.state);
  login.callback_path = address->path;
  login.deadline = clock.monotonic() + wait;
  login.listener = std::move(listeners->v4);
  login.listener_v6 = std::move(listeners->v6);
  return login;
}

// Each sweep checks the deadline, accepts what is waiting, reads every open connection once, and
// sleeps if nothing moved. Taking `login` by value makes this call the owner of the listeners.
std::expected<std::string, OAuthError> await_login_redirect(PendingLogin login, const Clock& clock) {
  std::vector<OpenConnection> open;
  while (true) {
    const auto now = clock.monotonic();
    const bool past_deadline = now >= login.deadline;
    if (past_deadline) {
      // No new connections; only heads that had begun are finished.
      std::erase_if(open, [](const OpenConnection& c) { return c.head.empty(); });
      // The heads that remain have at most 2000 ms left, so the wait still ends: one accepted 1 s
      // before the deadline is finished by 1 s after it.
      if (open.empty()) {
        close_listeners(login);
        return std::unexpected(OAuthError::rejected(std::string(kLoginTimeoutText)));
      }
    }
    bool active = false;
    for (LoopbackListener* l : {&login.listener, &login.listener_v6}) {
      while (!past_deadline && l->is_open() && open.size() < kMaxConnections) {
        auto accepted = l->accept();
        // accept reports an aborted peer as "nothing waiting", so an error here concerns the
        // listener and ends the sign-in.
        if (!accepted) {
          close_listeners(login);
          return std::unexpected(OAuthError::rejected(accepted.error().text));
        }
        if (!accepted->has_value()) break;
        open.push_back(OpenConnection{std::move(**accepted), {}, now + kHeadBudget});
        open.back().head.reserve(2048);
        active = true;
      }
    }
    // `i` moves on only when the entry stays; after an erase the next entry has slid into the same
    // place.
    for (std::size_t i = 0; i < open.size();) {
      OpenConnection& c = open[i];
      const std::size_t had = c.head.size();
      // The read comes first, so bytes that have already arrived count even when the budget has
      // just run out. A head cut off by its budget is answered from what it holds.
      const bool complete = read_head_part(c) || clock.monotonic() >= c.budget_end;
      if (c.head.size() != had) active = true;
      if (!complete) {
        ++i;
        continue;
      }
      LoginAnswer answer = answer_login_request(c.head, login.state, login.callback_path);
      // The reply must go out before the return below, which destroys `open` and closes every
      // connection in it.
      c.conn.write_all(answer.reply);
      if (answer.outcome) {
        close_listeners(login);
        return std::move(*answer.outcome);
      }
      // Erasing closes the connection; each one serves a single request, as the reply's
      // "Connection: close" says.
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      active = true;
    }
    if (!active) clock.sleep_for(kAcceptPoll);
  }
}

}  // namespace qov
