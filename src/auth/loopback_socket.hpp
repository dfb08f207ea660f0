#pragma once
// A minimal TCP listener on a loopback address (IPv4 or IPv6) and the connections it accepts; the
// sign-in callback server is built on it. Nothing blocks: the server sweeps its sockets in turns.
// Sockets close when their owner is destroyed.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qov {

struct SocketFailure {
  bool address_in_use = false;
  bool address_unavailable = false;  // the system has no such address (no IPv6 loopback)
  std::string text;                  // the system's own error text
};

class LoopbackConnection {
 public:
  enum class ReadStatus { Data, Nothing, Closed, Failed };  // Nothing: no byte has arrived yet

  LoopbackConnection() = default;
  LoopbackConnection(LoopbackConnection&& other) noexcept;
  LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;
  ~LoopbackConnection();

  // Appends at most `max` bytes that have already arrived to `out`, without waiting.
  ReadStatus read_available(std::string& out, std::size_t max);
  // Writes what the connection takes without waiting (a short reply always fits); a failure is
  // ignored because the peer has nothing more to gain.
  void write_all(std::string_view data);

 private:
  friend class LoopbackListener;
  explicit LoopbackConnection(std::intptr_t handle) : handle_(handle) {}
  void close();
  std::intptr_t handle_ = -1;
};

class LoopbackListener {
 public:
  // Binds `ipv4` / `ipv6` (a numeric address) and `port` and listens. Port 0 lets the system choose.
  // The IPv6 socket takes IPv6 only.
  static std::expected<LoopbackListener, SocketFailure> bind_ipv4(std::string_view ipv4, std::uint16_t port);
  static std::expected<LoopbackListener, SocketFailure> bind_ipv6(std::string_view ipv6, std::uint16_t port);

  LoopbackListener() = default;
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  std::expected<void, SocketFailure> set_non_blocking();
  // Without blocking: a connection (itself non-blocking), nothing (none waiting), or the failure.
  std::expected<std::optional<LoopbackConnection>, SocketFailure> accept();
  std::uint16_t local_port() const;
  bool is_open() const { return handle_ != -1; }
  void close();

 private:
  explicit LoopbackListener(std::intptr_t handle) : handle_(handle) {}
  // `address` is the platform's socket address of `family`, `length` bytes long.
  static std::expected<LoopbackListener, SocketFailure> bind_and_listen(int family, const void* address,
                                                                        std::size_t length);
  std::intptr_t handle_ = -1;
};

}  // namespace qov
