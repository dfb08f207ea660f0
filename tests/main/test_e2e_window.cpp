// The built client's window as a new user first sees it, and its first-frame record.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <utility>

#include "main/e2e_client.hpp"
#include "support/temp_dir.hpp"
#include "ui/xvfb.hpp"

namespace qov::test {
namespace {

bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

TEST(ClientWindow, WithoutSettingsTheWindowOpensWritesTheMarkerOnceAndClosesWith0) {
  if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  QOV_REQUIRE_XVFB(x);
  E2eClient client;
  const auto marker = client.dir() / "from-option.txt";
  client.start({"--marker", marker.string()});
  ASSERT_TRUE(client.wait_for_window()) << client.process().err();
  // The file exists from its creation on, before its digits are written: wait for them.
  ASSERT_TRUE(E2eClient::eventually([&] {
    std::error_code ec;
    return std::filesystem::file_size(marker, ec) > 0 && !ec;
  }));
  const std::string first = read_file(marker);
  EXPECT_TRUE(all_digits(first)) << "microseconds without a line end: '" << first << "'";
  EXPECT_FALSE(std::filesystem::exists(client.marker())) << "the option wins over QOV_MARKER";

  // Later frames never write it again.
  std::filesystem::remove(marker);
  client.click(300, 300);
  client.key("a");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(marker));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.close_window(), 0) << client.process().err();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "no worker to wait for";
  // Only the lock that keeps a second client off the data directory, and where the window was closed.
  std::vector<std::string> made;
  for (const auto& e : std::filesystem::recursive_directory_iterator(client.data_dir()))
    made.push_back(e.path().filename().string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"instance.lock", "window.pos"}))
      << "nothing else is created without settings";
}

// The client area's top-left corner on the screen, as xwininfo reads it.
std::optional<std::pair<int, int>> client_origin(E2eClient& client, const std::string& window) {
  std::filesystem::create_directories(client.dir() / "probe");
  const RunResult r = run_client("/usr/bin/xwininfo", {"-id", window}, ProcessEnv{}, client.dir() / "probe",
                                 std::chrono::seconds(5));
  if (r.code != 0) return std::nullopt;
  auto number_after = [&](std::string_view label) -> std::optional<int> {
    const auto at = r.out.find(label);
    if (at == std::string::npos) return std::nullopt;
    return std::atoi(r.out.c_str() + at + label.size());
  };
  auto x = number_after("Absolute upper-left X:");
  auto y = number_after("Absolute upper-left Y:");
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

// The window's place once the window manager and the client have stopped moving it.
std::optional<std::pair<int, int>> settled_origin(E2eClient& client, const std::string& window) {
  std::optional<std::pair<int, int>> last;
  int same = 0;
  E2eClient::eventually([&] {
    auto now = client_origin(client, window);
    same = now && now == last ? same + 1 : 0;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return same >= 5;
  });
  return last;
}

// What is saved at the close is what the next start restores: three restarts keep the window where it
// was, with a window manager's frame around it (openbox) and without one.
TEST(ClientWindow, OpensWhereItWasClosedUnderAWindowManagerAndWithout) {
  if (!std::filesystem::exists("/usr/bin/xdotool") || !std::filesystem::exists("/usr/bin/xwininfo"))
    GTEST_SKIP() << "xdotool or xwininfo is not installed";
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
    QOV_REQUIRE_XVFB(x);
    std::optional<ClientProcess> wm;
    E2eClient client;
    if (managed) {
      if (!std::filesystem::exists("/usr/bin/openbox")) GTEST_SKIP() << "openbox is not installed";
      std::filesystem::create_directories(client.dir() / "wm");
      wm.emplace("/usr/bin/openbox", std::vector<std::string>{"--sm-disable"}, ProcessEnv{},
                 client.dir() / "wm");
      ASSERT_TRUE(E2eClient::eventually([&] {
        std::filesystem::create_directories(client.dir() / "probe");
        return run_client("/usr/bin/xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, ProcessEnv{},
                          client.dir() / "probe", std::chrono::seconds(5))
                   .out.find("window id") != std::string::npos;
      })) << "openbox did not come up";
    }
    std::filesystem::create_directories(client.data_dir());
    write_file(client.data_dir() / "window.pos", "300 200\n");
    for (int start = 1; start <= 3; ++start) {
      SCOPED_TRACE("start " + std::to_string(start));
      client.start();
      const auto window = client.wait_for_window();
      ASSERT_TRUE(window) << client.process().err();
      const auto origin = settled_origin(client, *window);
      ASSERT_TRUE(origin);
      EXPECT_EQ(*origin, (std::pair{300, 200}));
      EXPECT_EQ(client.close_window(), 0) << client.process().err();
      EXPECT_EQ(read_file(client.data_dir() / "window.pos"), "300 200\n");
    }
    if (wm) wm->kill(SIGTERM);
  }
}

}  // namespace
}  // namespace qov::test
