// The built client's window as a new user first sees it, and its first-frame record.
#include <gtest/gtest.h>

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
  EXPECT_FALSE(std::filesystem::exists(client.data_dir())) << "nothing is created without settings";
}

}  // namespace
}  // namespace qov::test
