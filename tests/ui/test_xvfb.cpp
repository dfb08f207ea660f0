// The private X server goes with the test process, even when that process dies without unwinding: a
// server left behind keeps ctest's output pipe open and turns a crash into a time-out.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "ui/xvfb.hpp"

namespace qov::test {
namespace {

bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string skip;
  if (!(stat >> skip)) return false;
  // The name in parentheses may hold spaces; the state follows its closing one.
  std::string rest((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = rest.rfind(')');
  if (close == std::string::npos || close + 2 >= rest.size()) return false;
  return rest[close + 2] != 'Z';
}

TEST(PrivateXServer, ends_when_its_test_dies_without_unwinding) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);  // the server must not hold it open
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    std::string why;
    auto x = Xvfb::start(why);
    const std::string told = x ? std::to_string(x->pid()) + " " + x->display() : std::string();
    (void)!::write(fds[1], told.data(), told.size());
    ::close(fds[1]);
    ::_exit(x ? 0 : 1);  // no destructor runs, as after a crash
  }
  ::close(fds[1]);
  std::string told;
  char buf[32];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof(buf))) > 0) told.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (told.empty()) GTEST_SKIP() << "Xvfb unavailable";
  const pid_t server = static_cast<pid_t>(std::stol(told));
  const std::string display = told.substr(told.find(' ') + 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (running(server) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool left = running(server);
  if (left) ::kill(server, SIGTERM);
  EXPECT_FALSE(left) << "the X server on " << display << " outlived its test";
}

}  // namespace
}  // namespace qov::test
