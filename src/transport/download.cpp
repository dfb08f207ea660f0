/*
 * Fetches a link hop by hop, clearing every URL through check_download_url before a request goes
 * out for it. Both entry points build an agent with redirect limit 0 and hand run_checked two
 * callbacks: one takes body chunks, the other names the error once a chunk was refused. A redirect
 * goes through usable_location and resolve_redirect, and the loop starts again with the new URL; a
 * 2xx reply streams its body to the chunk callback. The byte count lives in the entry point, not
 * in the loop.
 */
#include "transport/download.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include "transport/curl_request.hpp"

namespace qov {
namespace {

// Statuses such as 300 and 304 are left out, so run_checked ends on them with an HttpStatus error
// instead of looking for a location.
bool is_redirect_status(std::uint16_t s) {
  return s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
}

// Brings a host to the form the comparisons below rely on: "Files.Telvara.Cloud." becomes
// "files.telvara.cloud". Only ASCII letters are folded, independent of the locale.
std::string normalise_host(std::string_view host) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::string out(host);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Expects a host already passed through normalise_host, since the comparison is exact.
bool in_cloud_domain(std::string_view host) {
  if (host == trusted_cloud_domain) return true;
  // The dot before the suffix keeps lookalikes out: "a.telvara.cloud" passes, "xtelvara.cloud"
  // does not. The size test comes first so that the index cannot go below zero.
  return host.size() > trusted_cloud_domain.size() && host.ends_with(trusted_cloud_domain) &&
         host[host.size() - trusted_cloud_domain.size() - 1] == '.';
}

bool plain_https(const Url& u) {
  return u.scheme() == "https" && u.username().empty() && !u.password();
}

// Visible ASCII and tabs only; anything else counts as no location at all.
std::optional<std::string> usable_location(const detail::CurlOutcome& out) {
  for (const auto& [name, value] : out.headers) {
    if (name.size() != 8) continue;
    bool match = true;
    for (std::size_t i = 0; i < 8; ++i)
      if (std::tolower(static_cast<unsigned char>(name[i])) != "location"[i]) match = false;
    if (!match) continue;
    // The first Location header decides. One bad byte in it drops the redirect, and a later
    // Location header is not tried.
    for (unsigned char c : value)
      if (!(c == '\t' || (c >= 32 && c <= 126))) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace

bool LimitedBody::append(std::string_view chunk) {
  std::uint64_t have = bytes_.size();
  // The sum saturates instead of wrapping, so a huge chunk cannot come out as a small total and
  // slip under the limit.
  std::uint64_t sum = chunk.size() > std::numeric_limits<std::uint64_t>::max() - have
                          ? std::numeric_limits<std::uint64_t>::max()
                          : have + chunk.size();
  if (sum > limit_) return false;
  bytes_.append(chunk);
  return true;
}

std::expected<std::string, DownloadError> read_body_limited(const BodyReader& reader, std::uint64_t limit) {
  std::array<char, kDownloadChunk> buf{};
  LimitedBody body(limit);
  for (;;) {
    auto n = reader(std::span<char>(buf));
    if (!n) return std::unexpected(DownloadError::of(DownloadError::Kind::BodyRead));
    if (*n == 0) return body.take();
    // The count is clamped to the buffer, so a reader that reports more than it was given cannot
    // make the view run past the end.
    if (!body.append(std::string_view(buf.data(), std::min(*n, buf.size()))))
      return std::unexpected(DownloadError::too_large(limit));
  }
}

std::expected<void, DownloadError> check_download_url(const Url& url, const DownloadPolicy& policy) {
  using K = DownloadError::Kind;
  if (url.scheme() != "https") return std::unexpected(DownloadError::of(K::NotHttps));
  if (!url.username().empty() || url.password()) return std::unexpected(DownloadError::of(K::InvalidUrl));
  if (!url.host()) return std::unexpected(DownloadError::of(K::InvalidUrl));
  // An empty is_trusted refuses every URL, so a policy that forgot to set it fails closed.
  if (!policy.is_trusted || !policy.is_trusted(url))
    return std::unexpected(DownloadError::of(K::UntrustedHost));
  return {};
}

std::expected<Url, DownloadError> resolve_redirect(const Url& current,
                                                   const std::optional<std::string>& location,
                                                   std::uint32_t followed, const DownloadPolicy& policy) {
  using K = DownloadError::Kind;
  // `followed` counts redirects already taken. With redirect_limit 3 the values 0, 1 and 2 pass,
  // and the fourth redirect fails before its location is even looked at.
  if (followed >= policy.redirect_limit) return std::unexpected(DownloadError::of(K::TooManyRedirects));
  if (!location || location->empty()) return std::unexpected(DownloadError::of(K::RedirectWithoutLocation));
  // A relative location is resolved against the current hop. The joined URL is then checked like
  // the first one, so a redirect to http or to an untrusted host is refused before any connection
  // is made to it.
  auto next = current.join(*location);
  if (!next) return std::unexpected(DownloadError::of(K::InvalidUrl));
  if (auto ok = check_download_url(*next, policy); !ok) return std::unexpected(ok.error());
  return *next;
}

bool is_trusted_download_host(const Url& candidate, std::string_view portal_url) {
  if (!plain_https(candidate)) return false;
  auto portal = Url::parse(portal_url);
  if (!portal || !plain_https(*portal)) return false;
  if (!candidate.host() || !portal->host()) return false;
  std::string c = normalise_host(*candidate.host());
  std::string p = normalise_host(*portal->host());
  // The same host is accepted on whatever port the portal itself uses, in or out of the cloud
  // domain.
  if (c == p && candidate.port() == portal->port()) return true;
  // Two different hosts under the cloud domain also match, but then only on the standard port:
  // with the portal at a.telvara.cloud, b.telvara.cloud passes with no port or 443 and fails with
  // 8443.
  return in_cloud_domain(c) && in_cloud_domain(p) && (!candidate.port() || *candidate.port() == 443);
}

namespace {

// What the body receiver of one download says about a chunk.
enum class ChunkVerdict { Take, TooLarge, WriteFailed };

// The hops of a checked download up to the final 2xx reply, whose body goes to `take`. The status.
// Redirects are followed here, not by the HTTP client, so that every hop is checked first.
std::expected<std::uint16_t, DownloadError> run_checked(
    std::string_view url_text, const DownloadPolicy& policy, HttpAgent agent,
    const std::function<ChunkVerdict(std::string_view)>& take,
    const std::function<DownloadError()>& refusal) {
  using K = DownloadError::Kind;
  auto parsed = Url::parse(url_text);
  if (!parsed) return std::unexpected(DownloadError::of(K::InvalidUrl));
  if (auto ok = check_download_url(*parsed, policy); !ok) return std::unexpected(ok.error());
  Url current = *parsed;
  std::uint32_t followed = 0;
  for (;;) {
    // CurlRequest holds only a view of the URL, so this string has to live until perform_request
    // returns.
    std::string target = current.serialize();
    std::optional<ChunkVerdict> refused;
    detail::CurlRequest req;
    req.agent = &agent;
    req.url = target;
    req.receive_buffer = static_cast<long>(kDownloadChunk);
    // Anything outside 2xx stops at the head, so the body of a redirect or an error page never
    // reaches `take` or counts against the limit.
    req.on_head = [](std::uint16_t status) { return status >= 200 && status <= 299; };
    req.on_body = [&](std::string_view chunk) {
      const ChunkVerdict v = take(chunk);
      if (v == ChunkVerdict::Take) return true;
      refused = v;
      return false;
    };
    detail::CurlOutcome out = detail::perform_request(req);
    if (out.stopped_by_head) {
      if (is_redirect_status(out.status)) {
        auto next = resolve_redirect(current, usable_location(out), followed, policy);
        if (!next) return std::unexpected(next.error());
        current = std::move(*next);
        ++followed;
        continue;
      }
      return std::unexpected(DownloadError::http_status(out.status));
    }
    // Tested before out.ok, so that a transfer stopped by our own receiver is reported with its
    // real reason and not as a failed read.
    if (refused) return std::unexpected(refusal());
    if (!out.ok)
      return std::unexpected(
          DownloadError::failed(out.failed_in_body() ? K::BodyRead : K::Network, out.error_text));
    return out.status;
  }
}

}  // namespace

std::expected<HttpBytesReply, DownloadError> download_checked(HttpTransport& transport,
                                                              std::string_view url_text,
                                                              const DownloadPolicy& policy) {
  LimitedBody body(policy.body_limit);
  auto status = run_checked(
      url_text, policy, build_http_agent(0, transport.agent().options),
      [&](std::string_view chunk) {
        return body.append(chunk) ? ChunkVerdict::Take : ChunkVerdict::TooLarge;
      },
      [&] { return DownloadError::too_large(policy.body_limit); });
  if (!status) return std::unexpected(status.error());
  return HttpBytesReply{*status, body.take()};
}

std::expected<std::uint64_t, DownloadError> download_to_file(HttpTransport& transport,
                                                             std::string_view url_text,
                                                             const DownloadPolicy& policy,
                                                             const ChunkWriter& write) {
  // The transport's options are copied into a fresh agent, so its CA file and connect check hold
  // here too, while its redirect limit of 3 does not.
  HttpAgent agent = build_http_agent(0, transport.agent().options);
  // A large file over a slow line takes as long as it takes (it runs beside the worker); a
  // connection that stops moving is still given up after the agent's silence limit.
  agent.call_timeout = std::chrono::milliseconds(0);
  std::uint64_t written = 0;
  std::string write_failure;
  auto status = run_checked(
      url_text, policy, std::move(agent),
      [&](std::string_view chunk) {
        // `written` never exceeds body_limit, so the subtraction cannot wrap. With a limit of 100
        // and 90 written, a chunk of 10 is stored and one of 11 is refused before `write` sees any
        // of it.
        if (chunk.size() > policy.body_limit - written) return ChunkVerdict::TooLarge;
        if (auto w = write(chunk); !w) {
          write_failure = std::move(w.error());
          return ChunkVerdict::WriteFailed;
        }
        written += chunk.size();
        return ChunkVerdict::Take;
      },
      [&] {
        return write_failure.empty() ? DownloadError::too_large(policy.body_limit)
                                     : DownloadError::failed(DownloadError::Kind::Write, write_failure);
      });
  if (!status) return std::unexpected(status.error());
  return written;
}

}  // namespace qov
