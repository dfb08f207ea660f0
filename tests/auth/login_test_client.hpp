/*
 * Opens a loopback connection, sends a request as given and collects the reply until the server
 * closes, so a test can compare it with text built here. roundtrip does this in one call; a test
 * that needs to split or delay its bytes can use RawClient itself.
 */
#pragma once
// A raw TCP client for driving the sign-in callback server byte by byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace qov::test {

class RawClient {
 public:
  enum class Family { V4, V6 };

  // Connects to 127.0.0.1 or [::1].
  explicit RawClient(std::uint16_t port, Family family = Family::V4) {
    if (family == Family::V6) {
      fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in6 addr{};
      addr.sin6_family = AF_INET6;
      addr.sin6_port = htons(port);
      addr.sin6_addr = in6addr_loopback;
      connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      return;
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // The object owns the descriptor; a copy would close it twice.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return connected_; }

  bool send(std::string_view data) {
    while (!data.empty()) {
      // send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns
      // a write to a closed connection into an error instead of a SIGPIPE that would end the test
      // process.
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Everything until the server closes, or what arrived within `limit`.
  std::string read_all(std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) {
    // 1500 ms becomes 1 s and 500000 us. The timeout bounds each recv; a limit of zero would mean
    // waiting without end.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    char buf[4096];
    while (true) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // 0 is the server closing, a negative value a timeout or error; either way what has arrived
      // is returned.
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// One request, the whole reply.
inline std::string roundtrip(std::uint16_t port, std::string_view request,
                             RawClient::Family family = RawClient::Family::V4) {
  RawClient c(port, family);
  if (!c.connected()) return "<connect failed>";
  c.send(request);
  return c.read_all();
}

// The whole reply the callback server must send, written out independently of the code under test.
inline std::string expected_reply(const std::string& status, const std::string& heading,
                                  const std::string& paragraph) {
  const std::string page = "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" +
                           heading +
                           "</title></head><body style=\"font-family:system-ui,sans-serif;padding:40px;"
                           "line-height:1.5\"><h2>" +
                           heading + "</h2><p>" + paragraph + "</p></body></html>";
  // size() counts bytes, as Content-Length requires, so Cyrillic text in UTF-8 counts two per
  // letter.
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size()) +
         "\r\nConnection: close\r\n\r\n" + page;
}

inline std::string status_line(const std::string& reply) {
  // Without a line break find gives npos and the whole text comes back, as for the connect failure
  // text.
  return reply.substr(0, reply.find("\r\n"));
}

}  // namespace qov::test
