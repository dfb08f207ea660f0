/*
 * Asks the system resolver for a host's addresses and copies them into IpAddress values, skipping
 * other families.
 */
#include "avatars/host_addresses.hpp"

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>
#include <string>

namespace qov {

// On Windows, Winsock is started by libcurl's global init, which runs before any request asks this.
std::optional<std::vector<IpAddress>> resolve_host(std::string_view host) {
  // getaddrinfo needs a terminated string, which a string_view does not promise.
  const std::string name(host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, an address could be listed once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
  std::vector<IpAddress> out;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    IpAddress ip;
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      // The bytes stay in network order, so byte 0 is the first octet, as is_local_address
      // expects.
      std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, 4);
    } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
      ip.v6 = true;
      std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    out.push_back(ip);
  }
  ::freeaddrinfo(found);
  // An empty list would satisfy the none_of test in avatar_connect_check, so it is reported as a
  // failure.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace qov
