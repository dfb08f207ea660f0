// Winsock for the loopback listener: bind/listen on IPv4 or IPv6 with exclusive address use,
// non-blocking accept, reads and writes that never wait. No name resolution.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <string>

#include "auth/loopback_socket.hpp"

// MSVC links Winsock from here; a mingw-w64 build names ws2_32 on its link line.
#ifdef _MSC_VER
#pragma comment(lib, "Ws2_32.lib")
#endif

namespace qov {
namespace {

// Asks the system for the message as UTF-16, trims its line end and converts it to UTF-8. When no
// text results, the error number itself is reported.
std::string winsock_text(int err) {
  wchar_t* buf = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // `buf`, hence the cast of a pointer to a pointer and the LocalFree below.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(err), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out;
  if (n > 0 && buf != nullptr) {
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
    // The first call only measures. The length is passed explicitly, so no terminating zero is
    // counted or written.
    int len = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(len > 0 ? len : 0));
    if (len > 0) WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(), len, nullptr, nullptr);
  }
  if (buf != nullptr) LocalFree(buf);
  if (out.empty()) out = "ошибка Winsock " + std::to_string(err);
  return out;
}

SocketFailure failure_from(int err) {
  // With exclusive address use a port held by another socket answers WSAEACCES.
  return SocketFailure{.address_in_use = err == WSAEADDRINUSE || err == WSAEACCES,
                       .address_unavailable = err == WSAEADDRNOTAVAIL || err == WSAEAFNOSUPPORT,
                       .text = winsock_text(err)};
}

// Winsock must be started before any other socket call. Both bind functions ask here first;
// connections come from a bound listener and need no check of their own. The start is tried once,
// and a failure is remembered, so later binds fail too.
bool winsock_ready() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    WSADATA data;
    ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return ok;
}

// The header keeps handles as intptr_t and so needs no Winsock types. Its "no socket" value -1
// becomes INVALID_SOCKET in this cast.
SOCKET as_socket(std::intptr_t h) {
  return static_cast<SOCKET>(h);
}

}  // namespace

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept : handle_(other.handle_) {
  // Leaves one owner; otherwise the destructor of `other` would close the socket now held here.
  other.handle_ = -1;
}

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
  // Without this test a self-move would close the socket and lose it. The old socket is closed
  // first, which is how erasing from the middle of the server's connection list shuts the finished
  // connection.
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
    closesocket(as_socket(handle_));
    // Makes a second close, such as the destructor's, do nothing.
    handle_ = -1;
  }
}

LoopbackConnection::ReadStatus LoopbackConnection::read_available(std::string& out, std::size_t max) {
  // The socket is non-blocking: it inherits the listener's mode.
  const std::size_t old_size = out.size();
  // Makes room for a full chunk, then cuts back to what came: with 300 bytes held and max 1024 the
  // size goes to 1324, and to 500 when 200 arrive. If nothing arrives it is 300 again.
  out.resize(old_size + max);
  int n = recv(as_socket(handle_), out.data() + old_size, static_cast<int>(max), 0);
  // Read straight after recv, before another call can replace the error.
  const int err = n < 0 ? WSAGetLastError() : 0;
  out.resize(old_size + (n > 0 ? static_cast<std::size_t>(n) : 0));
  if (n > 0) return ReadStatus::Data;
  // Zero means the peer has finished sending, unlike WSAEWOULDBLOCK, where bytes may still come.
  if (n == 0) return ReadStatus::Closed;
  return err == WSAEWOULDBLOCK ? ReadStatus::Nothing : ReadStatus::Failed;
}

void LoopbackConnection::write_all(std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data; the loop goes on with the rest.
    int n = send(as_socket(handle_), data.data(), static_cast<int>(data.size()), 0);
    // A full send buffer ends the loop just as an error does, since waiting would stall the other
    // connections.
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::expected<LoopbackListener, SocketFailure> LoopbackListener::bind_ipv4(std::string_view ipv4,
                                                                           std::uint16_t port) {
  if (!winsock_ready()) return std::unexpected(failure_from(WSASYSNOTREADY));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // inet_pton needs a terminating zero, which a string_view does not promise.
  const std::string host(ipv4);
  // Only a numeric address gives 1; a name such as "localhost" fails with WSAEINVAL.
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return std::unexpected(failure_from(WSAEINVAL));
  return bind_and_listen(AF_INET, &addr, sizeof addr);
}

std::expected<LoopbackListener, SocketFailure> LoopbackListener::bind_ipv6(std::string_view ipv6,
                                                                           std::uint16_t port) {
  if (!winsock_ready()) return std::unexpected(failure_from(WSASYSNOTREADY));
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(port);
  const std::string host(ipv6);
  if (inet_pton(AF_INET6, host.c_str(), &addr.sin6_addr) != 1)
    return std::unexpected(failure_from(WSAEINVAL));
  return bind_and_listen(AF_INET6, &addr, sizeof addr);
}

std::expected<LoopbackListener, SocketFailure> LoopbackListener::bind_and_listen(int family,
                                                                                 const void* address,
                                                                                 std::size_t length) {
  // Not inheritable: the browser started later must not keep the port.
  SOCKET s = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::unexpected(failure_from(WSAGetLastError()));
  // From here on `listener` owns the socket, so each failing return below closes it. The error
  // code is read before that happens.
  LoopbackListener listener(static_cast<std::intptr_t>(s));
  // Exclusive use keeps another process from binding the same port over ours (SO_REUSEADDR on
  // Windows would allow exactly that).
  BOOL one = TRUE;
  (void)setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  if (family == AF_INET6) {
    DWORD v6only = 1;
    (void)setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&v6only), sizeof v6only);
  }
  // The flags made from this error steer bind_listeners: a port in use may lead to another try, a
  // missing IPv6 address to IPv4 alone.
  if (bind(s, static_cast<const sockaddr*>(address), static_cast<int>(length)) != 0) {
    return std::unexpected(failure_from(WSAGetLastError()));
  }
  // A browser may open several connections at once, and a local client many idle ones.
  if (listen(s, SOMAXCONN) != 0) return std::unexpected(failure_from(WSAGetLastError()));
  return listener;
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  // Moving from an unopened listener leaves this one closed too, which is how prepare_login passes
  // on a missing IPv6 listener.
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
    closesocket(as_socket(handle_));
    handle_ = -1;
  }
}

std::expected<void, SocketFailure> LoopbackListener::set_non_blocking() {
  u_long on = 1;
  if (ioctlsocket(as_socket(handle_), FIONBIO, &on) != 0)
    return std::unexpected(failure_from(WSAGetLastError()));
  return {};
}

std::expected<std::optional<LoopbackConnection>, SocketFailure> LoopbackListener::accept() {
  // The "::" is needed: plain accept would name this member function.
  SOCKET c = ::accept(as_socket(handle_), nullptr, nullptr);
  if (c == INVALID_SOCKET) {
    int err = WSAGetLastError();
    // An empty queue, a peer that reset before it was accepted, or an interrupted call: the
    // listener still works, so the caller sees "none waiting" and tries again in a later sweep.
    if (err == WSAEWOULDBLOCK || err == WSAECONNRESET || err == WSAEINTR) {
      return std::optional<LoopbackConnection>();
    }
    return std::unexpected(failure_from(err));
  }
  // Reads and writes must never wait; said once more rather than relying on the listener's mode.
  u_long on = 1;
  (void)ioctlsocket(c, FIONBIO, &on);
  return std::optional<LoopbackConnection>(LoopbackConnection(static_cast<std::intptr_t>(c)));
}

// Tells which port the system chose after a bind to port 0. The storage is large enough for either
// family, and the family decides where the port is read; 0 means the query failed.
std::uint16_t LoopbackListener::local_port() const {
  sockaddr_storage addr{};
  int len = sizeof addr;
  if (getsockname(as_socket(handle_), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
}

}  // namespace qov
#endif
