#pragma once
// A loopback port for a listener that the code under test binds later, from an address the test
// writes into its settings. A port that was merely free a moment ago can be taken in between by any
// outgoing connection on a busy machine; this one stays bound (SO_REUSEADDR, never listening) while
// the object lives, so the kernel gives it to no other automatic bind or connection, and a listener
// that sets SO_REUSEADDR, as the sign-in's does, can still bind and listen on it.
#include <cstdint>

namespace qov::test {

class ReservedLoopbackPort {
 public:
  ReservedLoopbackPort();  // aborts the test binary when no socket can be had (a set-up fault)
  ~ReservedLoopbackPort();
  ReservedLoopbackPort(const ReservedLoopbackPort&) = delete;
  ReservedLoopbackPort& operator=(const ReservedLoopbackPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace qov::test
