// POSIX sockets for the loopback listener: bind/listen on IPv4 or IPv6, non-blocking accept, reads
// and writes that never wait, writes without SIGPIPE. No name resolution.
#ifndef _WIN32
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <system_error>

#include "auth/loopback_socket.hpp"

namespace qov {
namespace {

SocketFailure failure_from(int err) {
  return SocketFailure{.address_in_use = err == EADDRINUSE,
                       .address_unavailable = err == EADDRNOTAVAIL || err == EAFNOSUPPORT,
                       .text = std::system_category().message(err)};
}

// A browser may open several connections at once, and a local client may open many idle ones:
// the queue of connections not yet accepted must not overflow between two turns of the server.
constexpr int kBacklog = 128;

// Errors that belong to one aborted peer, not to the listener: the next accept may succeed.
bool is_transient_accept_error(int err) {
  switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
#ifdef ENONET
    case ENONET:
#endif
      return true;
    default:
      return false;
  }
}

}  // namespace

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

LoopbackConnection::~LoopbackConnection() {
  close();
}

void LoopbackConnection::close() {
  if (handle_ != -1) {
    ::close(static_cast<int>(handle_));
    handle_ = -1;
  }
}

LoopbackConnection::ReadStatus LoopbackConnection::read_available(std::string& out, std::size_t max) {
  const int fd = static_cast<int>(handle_);
  const std::size_t old_size = out.size();
  out.resize(old_size + max);
  ssize_t n;
  do {
    n = ::recv(fd, out.data() + old_size, max, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  const int err = errno;
  out.resize(old_size + (n > 0 ? static_cast<std::size_t>(n) : 0));
  if (n > 0) return ReadStatus::Data;
  if (n == 0) return ReadStatus::Closed;
  return err == EAGAIN || err == EWOULDBLOCK ? ReadStatus::Nothing : ReadStatus::Failed;
}

void LoopbackConnection::write_all(std::string_view data) {
  const int fd = static_cast<int>(handle_);
  while (!data.empty()) {
    // A peer that already left must not kill the process with SIGPIPE.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::expected<LoopbackListener, SocketFailure> LoopbackListener::bind_ipv4(std::string_view ipv4,
                                                                           std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  const std::string host(ipv4);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return std::unexpected(failure_from(EINVAL));
  return bind_and_listen(AF_INET, &addr, sizeof addr);
}

std::expected<LoopbackListener, SocketFailure> LoopbackListener::bind_ipv6(std::string_view ipv6,
                                                                           std::uint16_t port) {
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(port);
  const std::string host(ipv6);
  if (::inet_pton(AF_INET6, host.c_str(), &addr.sin6_addr) != 1) return std::unexpected(failure_from(EINVAL));
  return bind_and_listen(AF_INET6, &addr, sizeof addr);
}

std::expected<LoopbackListener, SocketFailure> LoopbackListener::bind_and_listen(int family,
                                                                                 const void* address,
                                                                                 std::size_t length) {
  // Close-on-exec: the browser started later must not inherit the listener and keep the port.
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(failure_from(errno));
  LoopbackListener listener(fd);
  // Lets a new sign-in bind while connections of the previous one linger in TIME_WAIT; Linux still
  // refuses the bind while another socket listens on the port.
  int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (family == AF_INET6) (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (::bind(fd, static_cast<const sockaddr*>(address), static_cast<socklen_t>(length)) != 0)
    return std::unexpected(failure_from(errno));
  if (::listen(fd, kBacklog) != 0) return std::unexpected(failure_from(errno));
  return listener;
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  close();
}

void LoopbackListener::close() {
  if (handle_ != -1) {
    ::close(static_cast<int>(handle_));
    handle_ = -1;
  }
}

std::expected<void, SocketFailure> LoopbackListener::set_non_blocking() {
  const int fd = static_cast<int>(handle_);
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(failure_from(errno));
  return {};
}

std::expected<std::optional<LoopbackConnection>, SocketFailure> LoopbackListener::accept() {
  int fd = ::accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) return std::optional<LoopbackConnection>(LoopbackConnection(fd));
  const int err = errno;
  if (is_transient_accept_error(err)) return std::optional<LoopbackConnection>();
  return std::unexpected(failure_from(err));
}

std::uint16_t LoopbackListener::local_port() const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
}

}  // namespace qov
#endif
