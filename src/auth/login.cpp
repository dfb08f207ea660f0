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

constexpr std::chrono::milliseconds kAcceptPoll{15};
constexpr std::chrono::milliseconds kReadTimeout{2000};
constexpr std::size_t kReadChunk = 1024;
constexpr std::size_t kHeadLimit = 16384;

std::string hex_of_uuid(std::string uuid) {
  std::erase(uuid, '-');
  return uuid;
}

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
  if (start != std::string_view::npos) parts.push_back(line.substr(start));
  return parts;
}

LoginAnswer reply_only(std::string_view status, std::string_view heading, std::string_view paragraph = {}) {
  return LoginAnswer{format_login_reply(status, heading, paragraph), std::nullopt};
}

// Reads a request head: until the blank line, the peer's end, a failed or timed-out read, more than
// the head limit, or the deadline, whichever comes first.
std::string read_request_head(LoopbackConnection& conn, std::chrono::steady_clock::time_point deadline,
                              const Clock& clock) {
  std::string buf;
  buf.reserve(2048);
  while (true) {
    const auto now = clock.monotonic();
    if (now >= deadline) break;
    // A slow peer must not hold the wait past its deadline, one byte per read at a time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    const std::size_t before = buf.size();
    if (conn.read_some(buf, kReadChunk, std::min(kReadTimeout, left)) != LoopbackConnection::ReadStatus::Data)
      break;
    const std::size_t from = before >= 3 ? before - 3 : 0;
    if (buf.find("\r\n\r\n", from) != std::string::npos) break;
    if (buf.size() > kHeadLimit) break;
  }
  return buf;
}

}  // namespace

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

LoginAnswer answer_login_request(std::string_view request_bytes, std::string_view state,
                                 std::string_view callback_path) {
  const std::string text = utf8_lossy(request_bytes);
  if (text.empty()) return reply_only(kLoginStatusBadRequest, kLoginHeadingUnreadable);
  std::string_view line = text;
  if (auto lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  const auto parts = split_white_space(trim_white_space(line));
  if (parts.empty() || parts[0] != "GET")
    return reply_only(kLoginStatusMethodNotAllowed, kLoginHeadingMethod);

  const std::string_view target = parts.size() > 1 ? parts[1] : std::string_view{};
  const auto parsed = parse_login_target(target);
  if (!parsed || parsed->path != callback_path)
    return reply_only(kLoginStatusNotFound, kLoginHeadingNotFound);

  const LoginQuery query = decode_login_query(parsed->query);
  // The state is checked before anything else the request carries, the portal's error included.
  auto st = query.find("state");
  if (st == query.end() || st->second != state) {
    return reply_only(kLoginStatusBadRequest, kLoginHeadingBadState, kLoginParagraphBadState);
  }
  if (auto err = query.find("error"); err != query.end()) {
    auto desc = query.find("error_description");
    const std::string description = desc == query.end() ? std::string() : desc->second;
    return LoginAnswer{
        format_login_reply(kLoginStatusBadRequest, kLoginHeadingFailed,
                           login_failed_paragraph(err->second, description)),
        std::unexpected(OAuthError::rejected(fmt::format("{}: {}", err->second, description)))};
  }
  auto code = auth_code_lookup(query);
  if (!code || code->empty()) return reply_only(kLoginStatusNotFound, kLoginHeadingNotFound);
  return LoginAnswer{format_login_reply(kLoginStatusOk, kLoginHeadingDone, kLoginParagraphDone),
                     std::move(*code)};
}

std::expected<PendingLogin, OAuthError> prepare_login(const OAuthConfig& config,
                                                      std::chrono::milliseconds wait, const Clock& clock) {
  auto address = redirect_listen_address(config);
  if (!address) return std::unexpected(OAuthError::rejected(format_config_error(address.error())));
  std::string host = address->host;
  if (host == "localhost") host = "127.0.0.1";
  // Only the loopback address: the code must never be reachable from another machine.
  if (host != "127.0.0.1") {
    return std::unexpected(OAuthError::rejected(format_config_error(
        ConfigError::invalid_redirect_uri("хост redirect URI должен быть loopback (127.0.0.1/localhost)"))));
  }
  auto listener = LoopbackListener::bind_ipv4(host, address->port);
  if (!listener) {
    if (listener.error().address_in_use) return std::unexpected(OAuthError::port_busy(address->port));
    return std::unexpected(OAuthError::rejected(
        fmt::format("не удалось занять 127.0.0.1:{}: {}", address->port, listener.error().text)));
  }
  if (auto nb = listener->set_non_blocking(); !nb)
    return std::unexpected(OAuthError::rejected(nb.error().text));

  PendingLogin login;
  login.state = hex_of_uuid(uuid_v4()) + hex_of_uuid(uuid_v4());
  login.authorize_url = build_authorize_url(config, login.state);
  login.callback_path = address->path;
  login.deadline = clock.monotonic() + wait;
  login.listener = std::move(*listener);
  return login;
}

std::expected<std::string, OAuthError> await_login_redirect(PendingLogin login, const Clock& clock) {
  while (true) {
    if (clock.monotonic() >= login.deadline) {
      login.listener.close();
      return std::unexpected(OAuthError::rejected(std::string(kLoginTimeoutText)));
    }
    auto accepted = login.listener.accept();
    if (!accepted) {
      login.listener.close();
      return std::unexpected(OAuthError::rejected(accepted.error().text));
    }
    if (!accepted->has_value()) {
      clock.sleep_for(kAcceptPoll);
      continue;
    }
    LoopbackConnection conn = std::move(**accepted);
    const std::string head = read_request_head(conn, login.deadline, clock);
    LoginAnswer answer = answer_login_request(head, login.state, login.callback_path);
    conn.write_all(answer.reply);
    if (answer.outcome) {
      login.listener.close();
      return std::move(*answer.outcome);
    }
  }
}

}  // namespace qov
