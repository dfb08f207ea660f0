#include "ui/xvfb.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace qov::test {
namespace {

std::optional<std::string> find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream ss(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    std::error_code ec;
    const auto p = std::filesystem::path(dir) / name;
    if (std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return std::nullopt;
}

}  // namespace

std::optional<Xvfb> Xvfb::start(std::string& why) {
  const auto bin = find_in_path("Xvfb");
  if (!bin) {
    why = "Xvfb is not installed";
    return std::nullopt;
  }
  int fds[2];
  if (::pipe(fds) != 0) {
    why = "pipe failed";
    return std::nullopt;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    why = "fork failed";
    return std::nullopt;
  }
  if (pid == 0) {
    // A test that aborts never runs the destructor; the server must not outlive it and hold ctest's
    // output pipe open until the time-out. The signal follows the thread that forked: start the
    // server from a thread that lives as long as it is used. SIGKILL, as the X server can miss a
    // SIGTERM that lands between its last look at the flag its handler sets and its wait for clients
    // (it then sleeps on until its next timer); it removes the lock file a killed server leaves.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    ::execl(bin->c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
            "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos) {
    if (::poll(&p, 1, 15000) <= 0) break;
    char buf[32];
    const ssize_t n = ::read(fds[0], buf, sizeof(buf));
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    why = "Xvfb did not report a display";
    return std::nullopt;
  }
  const std::string display = ":" + number;
  ::setenv("DISPLAY", display.c_str(), 1);
  return Xvfb(pid, display);
}

Xvfb::Xvfb(Xvfb&& other) noexcept : pid_(other.pid_), display_(std::move(other.display_)) {
  other.pid_ = -1;
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // The same missed SIGTERM would hold the test here: give it two seconds, then end it for sure.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    ::usleep(10'000);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace qov::test
