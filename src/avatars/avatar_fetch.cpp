/*
 * Downloads one avatar and decides which connections may be made for it. fetch_avatar filters the
 * URL, requests it, checks the reply and decodes the body, giving up at the first step that fails.
 * avatar_connect_check builds the predicate for a transport: public addresses pass at once, then
 * the portal's own host, then a proxy from the environment. IPv4 addresses wrapped in IPv6 are
 * judged by their IPv4 bytes, so both forms get the same answer.
 */
#include "avatars/avatar_fetch.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "avatars/avatar_decode.hpp"
#include "avatars/host_addresses.hpp"
#include "avatars/proxy_hosts.hpp"
#include "util/url.hpp"

namespace qov {

bool is_fetchable_avatar_url(std::string_view url) {
  if (url.empty())
    return false;
  auto parsed = Url::parse(url);
  if (!parsed)
    return false;
  return (parsed->scheme() == "http" || parsed->scheme() == "https") &&
         parsed->host().has_value();
}

namespace {

// The masks keep the network bits of the second byte: 172.20 passes since 20 & 0xf0 is 16, while
// 172.32 gives 32 and does not; for 100.100, 100 & 0xc0 is 64.
bool v4_local(const std::uint8_t *a) {
  return a[0] == 0 || a[0] == 10 || a[0] == 127 ||
         (a[0] == 169 && a[1] == 254) || (a[0] == 172 && (a[1] & 0xf0) == 16) ||
         (a[0] == 192 && a[1] == 168) || (a[0] == 100 && (a[1] & 0xc0) == 64);
}

// The host as Url serialises it, without a trailing dot; none when it does not
// parse.
std::optional<std::string> host_key(std::string_view host) {
  while (host.ends_with('.'))
    host.remove_suffix(1);
  if (host.empty())
    return std::nullopt;
  auto parsed = Url::parse("http://" + std::string(host) + "/");
  if (!parsed || !parsed->host())
    return std::nullopt;
  return std::string(*parsed->host());
}

} // namespace

bool is_local_address(const IpAddress &address) {
  const std::uint8_t *a = address.bytes.data();
  if (!address.v6)
    return v4_local(a);
  bool zero_prefix = true; // the first 80 bits
  for (int i = 0; i < 10; ++i)
    zero_prefix = zero_prefix && a[i] == 0;
  // Ten zero bytes and two of 0xff mark an IPv4-mapped address, with the IPv4 part in bytes 12 to
  // 15.
  if (zero_prefix && a[10] == 0xff && a[11] == 0xff)
    return v4_local(a + 12);
  bool upto_last = zero_prefix && a[10] == 0 && a[11] == 0 && a[12] == 0 &&
                   a[13] == 0 && a[14] == 0;
  if (upto_last && (a[15] == 0 || a[15] == 1))
    return true; // :: and ::1
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80)
    return true; // fe80::/10
  if ((a[0] & 0xfe) == 0xfc)
    return true; // fc00::/7
  return false;
}

namespace {

IpAddress unmapped(const IpAddress &a) {
  static constexpr std::array<std::uint8_t, 12> v4_mapped = {
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (!a.v6 || !std::equal(v4_mapped.begin(), v4_mapped.end(), a.bytes.begin()))
    return a;
  IpAddress v4;
  std::copy_n(a.bytes.begin() + 12, 4, v4.bytes.begin());
  return v4;
}

bool same_address(const IpAddress &a, const IpAddress &b) {
  const IpAddress x = unmapped(a), y = unmapped(b);
  // Only the first 4 bytes count for IPv4; the rest of the array is not part of the address.
  return x.v6 == y.v6 &&
         std::equal(x.bytes.begin(), x.bytes.begin() + (x.v6 ? 16 : 4),
                    y.bytes.begin());
}

bool is_proxy_address(const IpAddress &address, const Env &env) {
  // Names are resolved anew on each call, and a proxy that does not resolve is skipped.
  for (const std::string &proxy : proxy_hosts(env)) {
    if (auto addresses = resolve_host(proxy))
      for (const IpAddress &a : *addresses)
        if (same_address(a, address))
          return true;
  }
  return false;
}

} // namespace

ConnectCheck avatar_connect_check(std::string_view portal_url, const Env &env) {
  std::optional<std::string> portal_host;
  if (auto portal = Url::parse(portal_url); portal && portal->host())
    portal_host = host_key(*portal->host());
  // The returned check copies the portal host but keeps only a pointer to `env`, which must
  // therefore outlive it.
  return [portal_host, env = &env](const IpAddress &address,
                                   std::string_view host) {
    if (!is_local_address(address))
      return true;
    // `portal_host` is tested first because two empty optionals compare equal, which would let an
    // unparsable host pass.
    if (portal_host && host_key(host) == portal_host)
      return true;
    // A proxy on a local address (most company proxies) reaches the host for
    // the client: what counts then is where the host lies, which is as far as
    // the client can see.
    if (!is_proxy_address(address, *env))
      return false;
    auto targets = resolve_host(host);
    // One local address among the results is enough to refuse, and so is a failed lookup.
    return targets && std::ranges::none_of(*targets, is_local_address);
  };
}

std::optional<AvatarImage> fetch_avatar(HttpTransport &transport,
                                        std::string_view url) {
  if (!is_fetchable_avatar_url(url))
    return std::nullopt;
  auto reply = http_get(transport, url);
  if (!reply || reply->status < 200 || reply->status > 299 ||
      reply->body.empty())
    return std::nullopt;
  auto image = decode_avatar(reply->body);
  if (!image)
    return std::nullopt;
  // Carries the URL as requested, so the receiver can match the image to its request.
  return AvatarImage{std::string(url), std::move(image->pixels), image->width,
                     image->height};
}

} // namespace qov
