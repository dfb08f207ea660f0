#pragma once
// One avatar request: the download and the decode, on the calling thread.
#include <optional>
#include <string_view>

#include "avatars/avatar_image.hpp"
#include "transport/http_agent.hpp"
#include "transport/http_transport.hpp"
#include "util/env.hpp"

namespace qov {

// Only an absolute http or https URL with a host is fetched: a portal-supplied avatar must never make
// the client read a local file or speak another protocol.
bool is_fetchable_avatar_url(std::string_view url);

// Loopback, link-local, private, shared (100.64/10) and unspecified addresses, IPv4-mapped IPv6
// ones by their IPv4 address.
bool is_local_address(const IpAddress& address);

// The connection check of the avatar transport: an avatar URL can point the client at services
// that are reachable only from this machine or network, so a local address is refused unless the
// request's host is the portal's own (a portal on such an address serves its avatars from there).
// A connection to a proxy of the environment's settings is let through when the request's host
// resolves, here, to none but public addresses.
ConnectCheck avatar_connect_check(std::string_view portal_url, const Env& env = system_env());

// Nothing for a refused URL, a network failure, a status outside 200-299, an empty body or an image
// that does not decode.
std::optional<AvatarImage> fetch_avatar(HttpTransport& transport, std::string_view url);

}  // namespace qov
