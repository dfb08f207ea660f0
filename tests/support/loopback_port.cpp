#include "support/loopback_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qov::test {

ReservedLoopbackPort::ReservedLoopbackPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The zeroed sin_port requests an ephemeral port; SO_REUSEADDR must precede bind, and
  // getsockname then overwrites addr with the chosen port.
  if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("ReservedLoopbackPort");
    std::abort();
  }
  port_ = ntohs(addr.sin_port);
}

ReservedLoopbackPort::~ReservedLoopbackPort() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qov::test
