// The 20 s limit on a single wait for the connection, against a server that takes the request and
// never answers. The only test that needs the real 20 s; ctest runs it beside the others.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "transport/http_transport.hpp"

namespace qov {
namespace {

using namespace std::chrono_literals;

// Accepts one connection on 127.0.0.1, reads whatever comes and never writes a byte.
class SilentServer {
 public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  bool got_request() const { return got_request_; }

 private:
  void serve() {
    int conn = -1;
    char buf[4096];
    while (!stop_) {
      pollfd p{conn < 0 ? listener_ : conn, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (conn < 0) {
        conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        continue;
      }
      ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;  // the client gave up
      got_request_ = true;
    }
    if (conn >= 0) ::close(conn);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> got_request_{false};
  std::thread thread_;
};

TEST(HttpTransportReadLimit, ServerThatNeverAnswersIsGivenUpAfterTwentySeconds) {
  SilentServer server;
  ASSERT_NE(server.port(), 0);
  HttpTransport t(false);
  const auto start = std::chrono::steady_clock::now();
  // A POST: its uploaded body must not count as a sign of life of the reply.
  auto r = http_post_form(t, "http://127.0.0.1:" + std::to_string(server.port()) + "/rest/m.json",
                          "auth=" + std::string(2000, 'a'));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_TRUE(server.got_request());
  EXPECT_EQ(r.error().kind, TransportError::Kind::Network);
  EXPECT_EQ(format_transport_error(r.error()), "сетевая ошибка: нет данных от сервера 20 с");
  EXPECT_GE(took, 20s);
  EXPECT_LT(took, 21500ms);
}

}  // namespace
}  // namespace qov
