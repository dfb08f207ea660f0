// Avatars fetched through a proxy of the environment (http_proxy) that lies on a private address, as
// most company proxies do. The proxy and the avatar servers live in a network namespace of the test's
// own, with a private and a public address; the test needs root (or CAP_NET_ADMIN) and skips without.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "avatars/avatar_fetch.hpp"
#include "avatars/avatar_loader.hpp"
#include "avatars/proxy_hosts.hpp"
#include "avatars/test_images.hpp"

namespace qov {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProxyIp = "10.200.0.1";
constexpr const char* kPrivateIp = "10.200.0.2";
constexpr const char* kPublicIp = "203.0.113.5";

std::string read_head(int fd) {
  std::string head;
  char c;
  while (head.size() < 16384 && ::read(fd, &c, 1) == 1) {
    head += c;
    if (head.ends_with("\r\n\r\n")) break;
  }
  return head;
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Serves one connection after another on ip:port until destroyed.
class TinyServer {
 public:
  TinyServer(const char* ip, std::function<void(int)> handle) : handle_(std::move(handle)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        handle_(c);
        ::close(c);
      }
    });
  }
  ~TinyServer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  std::function<void(int)> handle_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// An image server: every GET gets the same small PNG.
std::function<void(int)> png_server() {
  return [png = test::encode_png(4, 4)](int fd) {
    read_head(fd);
    write_all(fd, "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                      std::to_string(png.size()) + "\r\nConnection: close\r\n\r\n" + png);
  };
}

// A forward proxy for plain http: "GET http://host:port/path" is sent on to host:port.
struct Proxy {
  std::mutex mu;
  std::vector<std::string> targets;
  TinyServer server{kProxyIp, [this](int fd) { serve(fd); }};

  void serve(int fd) {
    const std::string head = read_head(fd);
    const auto sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    const std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);  // http://host:port/path
    {
      std::lock_guard lock(mu);
      targets.push_back(target);
    }
    const auto host_start = target.find("//") + 2;
    const auto path_start = target.find('/', host_start);
    const std::string authority = target.substr(host_start, path_start - host_start);
    const auto colon = authority.find(':');
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(authority.substr(colon + 1))));
    ::inet_pton(AF_INET, authority.substr(0, colon).c_str(), &a.sin_addr);
    const int up = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      write_all(up, "GET " + target.substr(path_start) + " HTTP/1.0\r\nHost: " + authority +
                        "\r\nConnection: close\r\n\r\n");
      char buf[4096];
      for (ssize_t n; (n = ::read(up, buf, sizeof buf)) > 0;) write_all(fd, std::string_view(buf, n));
    }
    ::close(up);
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return targets;
  }
};

// Runs `body` on a thread of its own in a fresh network namespace holding the test's addresses; the
// threads it starts (servers, the avatar loader) share that namespace. False when none can be made.
bool in_private_network(const std::function<void()>& body, std::string& why) {
  bool made = false;
  std::thread t([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      why = "unshare(CLONE_NEWNET) failed: root or CAP_NET_ADMIN is needed";
      return;
    }
    const std::string setup = std::string("ip link set lo up && ip addr add ") + kProxyIp +
                              "/32 dev lo && ip addr add " + kPrivateIp + "/32 dev lo && ip addr add " +
                              kPublicIp + "/32 dev lo";
    if (std::system(setup.c_str()) != 0) {
      why = "ip could not set up the namespace's addresses";
      return;
    }
    made = true;
    body();
  });
  t.join();
  return made;
}

struct ProxyVariable {
  explicit ProxyVariable(const std::string& value) { ::setenv("http_proxy", value.c_str(), 1); }
  ~ProxyVariable() { ::unsetenv("http_proxy"); }
};

TEST(AvatarProxy, a_public_avatar_comes_through_a_private_proxy_and_local_targets_stay_refused) {
  std::string why;
  const bool ran = in_private_network(
      [] {
        Proxy proxy;
        TinyServer public_images(kPublicIp, png_server());
        TinyServer private_images(kPrivateIp, png_server());
        TinyServer loopback_images("127.0.0.1", png_server());
        ASSERT_NE(proxy.server.port(), 0);
        ProxyVariable variable(std::string("http://") + kProxyIp + ":" + std::to_string(proxy.server.port()));

        auto [tx, rx] = make_channel<AvatarImage>();
        AvatarLoader loader =
            spawn_avatar_loader([tx = std::move(tx)](AvatarImage img) { (void)tx.send(std::move(img)); },
                                "https://portal.invalid");
        auto url = [](const char* ip, const TinyServer& s, const char* path) {
          return std::string("http://") + ip + ":" + std::to_string(s.port()) + path;
        };
        const std::string wanted = url(kPublicIp, public_images, "/a.png");
        const std::string refused[] = {
            url(kPrivateIp, private_images, "/private.png"),
            url("127.0.0.1", loopback_images, "/loopback.png"),
            "http://avatar-host.invalid/unknown.png",  // resolves nowhere here: where it lies is unknown
        };
        const std::string sentinel = url(kPublicIp, public_images, "/sentinel.png");
        ASSERT_TRUE(loader.send(AvatarRequest{wanted}));
        for (const std::string& u : refused) ASSERT_TRUE(loader.send(AvatarRequest{u}));
        ASSERT_TRUE(loader.send(AvatarRequest{sentinel}));

        auto first = rx.recv_timeout(20s);
        ASSERT_TRUE(first.value);
        EXPECT_EQ(first.value->url, wanted);
        auto second = rx.recv_timeout(20s);
        ASSERT_TRUE(second.value);
        EXPECT_EQ(second.value->url, sentinel) << "a local target was fetched through the proxy";
        EXPECT_EQ(proxy.seen(), (std::vector<std::string>{wanted, sentinel}));
      },
      why);
  if (!ran) GTEST_SKIP() << why;
}

TEST(AvatarProxy, the_proxy_host_is_read_from_each_form_of_the_setting) {
  struct Case {
    const char* setting;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"http://10.1.2.3:3128", "10.1.2.3"},    {"http://user:p%40ss@proxy.corp:8080/", "proxy.corp"},
      {"proxy.corp:3128", "proxy.corp"},       {"proxy.corp", "proxy.corp"},
      {"socks5h://[fd00::5]:1080", "fd00::5"}, {"  http://proxy.corp  ", "proxy.corp"},
      {"http://:3128", std::nullopt},          {"", std::nullopt},
      {"http://[fd00::5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(proxy_setting_host(c.setting), c.host) << c.setting;

  MapEnv env;
  env.set("http_proxy", "http://a.corp:1");
  env.set("HTTPS_PROXY", "b.corp:2");
  env.set("https_proxy", "http://a.corp:3");
  env.set("HTTP_PROXY", "http://ignored.corp");
  env.set("ALL_PROXY", "");
  EXPECT_EQ(proxy_hosts(env), (std::vector<std::string>{"a.corp", "b.corp"}));
}

TEST(AvatarProxy, a_local_address_passes_only_as_the_proxy_for_a_public_host) {
  IpAddress proxy;
  proxy.bytes = {10, 1, 2, 3};
  IpAddress other_local;
  other_local.bytes = {10, 1, 2, 4};
  MapEnv env;
  env.set("https_proxy", "http://10.1.2.3:3128");
  auto check = avatar_connect_check("https://portal.example", env);
  EXPECT_TRUE(check(proxy, "8.8.8.8"));
  EXPECT_FALSE(check(proxy, "10.9.9.9"));
  EXPECT_FALSE(check(proxy, "127.0.0.1"));
  EXPECT_FALSE(check(proxy, "::1"));
  EXPECT_FALSE(check(other_local, "8.8.8.8")) << "not the proxy: a local service";
  EXPECT_TRUE(check(proxy, "portal.example"));
  EXPECT_FALSE(avatar_connect_check("https://portal.example", MapEnv{})(proxy, "8.8.8.8"));
}

}  // namespace
}  // namespace qov
