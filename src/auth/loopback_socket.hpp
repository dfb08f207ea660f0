#pragma once
// A minimal TCP listener on the IPv4 loopback address and the connections it accepts; the sign-in
// callback server is built on it. Sockets close when their owner is destroyed.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qov {

struct SocketFailure {
  bool address_in_use = false;
  std::string text;  // the system's own error text
};

class LoopbackConnection {
 public:
  enum class ReadStatus { Data, Closed, Failed };  // a timeout is a failure

  LoopbackConnection() = default;
  LoopbackConnection(LoopbackConnection&& other) noexcept;
  LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;
  ~LoopbackConnection();

  // Appends at most `max` bytes to `out`, waiting at most `timeout` (blocking mode).
  ReadStatus read_some(std::string& out, std::size_t max, std::chrono::milliseconds timeout);
  // Writes everything; a failure is ignored because the peer has nothing more to gain.
  void write_all(std::string_view data);

 private:
  friend class LoopbackListener;
  explicit LoopbackConnection(std::intptr_t handle) : handle_(handle) {}
  void close();
  std::intptr_t handle_ = -1;
};

class LoopbackListener {
 public:
  // Binds `ipv4` (a numeric address) and `port` and listens. Port 0 lets the system choose.
  static std::expected<LoopbackListener, SocketFailure> bind_ipv4(std::string_view ipv4, std::uint16_t port);

  LoopbackListener() = default;
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  std::expected<void, SocketFailure> set_non_blocking();
  // Without blocking: a connection, nothing (none waiting), or the failure.
  std::expected<std::optional<LoopbackConnection>, SocketFailure> accept();
  std::uint16_t local_port() const;
  bool is_open() const { return handle_ != -1; }
  void close();

 private:
  explicit LoopbackListener(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

}  // namespace qov
