/*
 * Runs the xdotool program from a fixed path as a child process and reduces its outcome to a bool;
 * has_xdotool tells beforehand whether that path exists.
 */
#include "ui/pointer_probe.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

extern char** environ;

namespace qov::test {

namespace {
constexpr const char* kXdotool = "/usr/bin/xdotool";
}

bool has_xdotool() {
  return std::filesystem::exists(kXdotool);
}

bool xdotool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string name = kXdotool;
  argv.push_back(name.data());
  std::vector<std::string> copy = args;
  // The argument array points into these strings, so both must stay unchanged until the spawn.
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, kXdotool, nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // A signal may interrupt the wait; it is then repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qov::test
