// The Linux opener starts real programs: stand-ins for xdg-open and gio on PATH record their arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <string>

#include "auth/browser_opener.hpp"
#include "auth/login.hpp"
#include "support/temp_dir.hpp"

namespace qov {
namespace {

using namespace std::chrono_literals;

// Puts executable scripts named like the system's openers first on PATH for the test's lifetime.
class FakeOpeners : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    ::setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  // A stand-in that writes each argument on its own line to `<name>.args` and exits with `code`.
  void install(const std::string& name, int code) {
    const auto script = dir_ / name;
    test::write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                 (dir_ / (name + ".args")).string() + "\"\nexit " + std::to_string(code) +
                                 "\n");
    ::chmod(script.c_str(), 0755);
  }
  bool ran(const std::string& name) const { return std::filesystem::exists(dir_ / (name + ".args")); }
  std::string args(const std::string& name) const { return test::read_file(dir_ / (name + ".args")); }

  test::TempDir dir_{"qov-opener"};
  std::string old_path_;
};

// Characters a shell would act on: the URL must reach the program as one untouched argument.
const std::string kUrl = "https://portal.example/oauth/authorize/?client_id=a;b$(touch%20x)`id`&state=c|d*";

TEST_F(FakeOpeners, url_reaches_xdg_open_as_one_argument_without_a_shell) {
  install("xdg-open", 0);
  install("gio", 0);
  auto opener = system_url_opener();
  ASSERT_TRUE(open_login_browser(kUrl, *opener).has_value());
  EXPECT_EQ(args("xdg-open"), kUrl + "\n");
  EXPECT_FALSE(ran("gio"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

TEST_F(FakeOpeners, failing_xdg_open_falls_back_to_gio_open) {
  install("xdg-open", 3);
  install("gio", 0);
  auto opener = system_url_opener();
  ASSERT_TRUE(open_login_browser(kUrl, *opener).has_value());
  EXPECT_EQ(args("gio"), "open\n" + kUrl + "\n");
}

TEST_F(FakeOpeners, both_openers_failing_is_reported_as_browser_error) {
  install("xdg-open", 1);
  install("gio", 2);
  auto opener = system_url_opener();
  auto r = open_login_browser(kUrl, *opener);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, OAuthError::Kind::Browser);
  EXPECT_EQ(r.error().text, "Проверьте браузер по умолчанию");
}

// The sockets this process has open, as "socket:[inode]" lines.
std::set<std::string> open_sockets() {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.starts_with("socket:")) out.insert(target);
  }
  return out;
}

TEST_F(FakeOpeners, browser_started_during_a_sign_in_does_not_inherit_the_listener) {
  // A browser that kept the listening socket would keep the port taken after the sign-in ends.
  const auto report = dir_ / "sockets";
  test::write_file(dir_ / "xdg-open",
                   "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done | grep socket > \"" +
                       report.string() + "\"\nexit 0\n");
  ::chmod((dir_ / "xdg-open").c_str(), 0755);
  OAuthConfig config;
  config.portal = "https://portal.example";
  config.client_id = "app";
  config.client_secret = "s";
  config.redirect_uri = "http://127.0.0.1:0/cb";
  // Sockets the test runner itself hands down (an output socket, say) are not the listener's.
  const std::set<std::string> before = open_sockets();
  auto login = prepare_login(config, 5s);
  ASSERT_TRUE(login.has_value()) << login.error().text;
  ASSERT_GT(open_sockets().size(), before.size()) << "the listener is not visible in /proc";
  auto opener = system_url_opener();
  ASSERT_TRUE(open_login_browser(login->authorize_url, *opener).has_value());
  ASSERT_TRUE(std::filesystem::exists(report));
  std::istringstream inherited(test::read_file(report));
  for (std::string line; std::getline(inherited, line);) EXPECT_TRUE(before.contains(line)) << line;
}

TEST(LoginBrowserThread, browser_thread_opens_the_url_without_the_caller_waiting) {
  struct Signalling final : UrlOpener {
    std::promise<std::string> opened;
    std::promise<void> release;
    bool shell_open_url(const std::string& url) override {
      opened.set_value(url);
      release.get_future().wait();  // a slow browser start must not block the caller
      return true;
    }
    bool open_url_fallback(const std::string&) override { return false; }
  };
  auto opener = std::make_shared<Signalling>();
  auto opened = opener->opened.get_future();
  const std::string url = "https://portal.example/oauth/authorize/?client_id=a&state=b";
  start_login_browser(url, opener);
  ASSERT_EQ(opened.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(opened.get(), url);
  opener->release.set_value();
}

}  // namespace
}  // namespace qov
