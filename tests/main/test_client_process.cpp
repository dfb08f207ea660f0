// The built qov-zura's one-shot modes as a user or a script runs them.
#include <gtest/gtest.h>

#include "main/client_process.hpp"
#include "support/temp_dir.hpp"

namespace qov::test {
namespace {

class ClientProcessTest : public ::testing::Test {
 protected:
  ProcessEnv env() const {
    ProcessEnv e;
    e.set["QOV_DATA_DIR"] = (dir_ / "data").string();
    e.set["QOV_ENV_FILE"] = (dir_ / "settings.env").string();
    e.set["HOME"] = dir_.path().string();
    e.set["XDG_CONFIG_HOME"] = (dir_ / "config").string();
    e.set["QOV_TOKEN_STORE"] = "file";
    e.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QOV_MARKER", "QOV_MONITOR"};
    return e;
  }
  void write_settings() {
    write_file(dir_ / "settings.env",
               "QOV_OAUTH_PORTAL=https://team.example.com\nQOV_OAUTH_CLIENT_ID=app\n"
               "QOV_OAUTH_CLIENT_SECRET=secret\n");
  }
  RunResult run(const std::vector<std::string>& args, const ProcessEnv& e,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return run_client(QOV_CLIENT_PROGRAM, args, e, dir_.path(), timeout);
  }
  TempDir dir_{"qov-client"};
};

TEST_F(ClientProcessTest, ListMonitorsWithoutDisplayPrintsTheFailureLineAndEndsWith0) {
  const auto r = run({"--check-cache", "--list-monitors", "--marker", (dir_ / "m").string()}, env());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "мониторы: не удалось получить список\n") << "no monitor of SDL's stand-in drivers";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data")) << "nothing else of the start-up runs";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "m"));
}

TEST_F(ClientProcessTest, AStandInVideoDriverServesWhenNamed) {
  ProcessEnv e = env();
  e.set["SDL_VIDEODRIVER"] = "dummy";
  const auto r = run({"--list-monitors"}, e);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("монитор 1: ")) << r.out;
}

TEST_F(ClientProcessTest, TheWindowWithoutDisplayFailsWith1AndTheReason) {
  write_settings();
  const auto r = run({}, env(), std::chrono::seconds(10));
  ASSERT_TRUE(r.code) << "still running without a window; stderr: " << r.err;
  EXPECT_EQ(*r.code, 1);
  EXPECT_NE(r.err.find("Ошибка UI: нет дисплея"), std::string::npos) << r.err;
}

TEST_F(ClientProcessTest, CheckCacheExitCodes) {
  const auto no_settings = run({"--check-cache"}, env());
  EXPECT_EQ(no_settings.code, 2) << no_settings.err;
  EXPECT_EQ(no_settings.out, "");

  write_settings();
  write_file(dir_ / "data", "a file where the data folder should be");
  EXPECT_EQ(run({"--check-cache"}, env()).code, 3);
  std::filesystem::remove(dir_ / "data");

  const auto good = run({"--check-cache"}, env());
  EXPECT_EQ(good.code, 0) << good.err;
  const auto account = dir_ / "data" / "accounts" / "team.example.com" / "0";
  ASSERT_TRUE(std::filesystem::is_directory(account));
  EXPECT_TRUE(std::filesystem::is_empty(account)) << "the probe file is removed";
}

TEST_F(ClientProcessTest, AWindowThatCannotOpenEndsWith1AfterTheUiErrorLine) {
  write_settings();
  ProcessEnv e = env();
  e.set["SDL_VIDEODRIVER"] = "no-such-driver";
  const auto r = run({}, e);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Ошибка UI: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qov::test
