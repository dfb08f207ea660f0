// Linux URL opener: "xdg-open URL", falling back to "gio open URL". Both are started with
// posix_spawnp and an argument vector (no shell) and count as success when they exit with 0.
#ifndef _WIN32
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "auth/browser_opener.hpp"

extern char** environ;

namespace qov {
namespace {

bool run_and_wait(std::vector<std::string> args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  // When children are reaped elsewhere (SIGCHLD ignored), a started opener is the best we know.
  if (r < 0) return errno == ECHILD;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class XdgUrlOpener final : public UrlOpener {
 public:
  bool shell_open_url(const std::string& url) override { return run_and_wait({"xdg-open", url}); }
  bool open_url_fallback(const std::string& url) override { return run_and_wait({"gio", "open", url}); }
};

}  // namespace

std::shared_ptr<UrlOpener> system_url_opener() {
  return std::make_shared<XdgUrlOpener>();
}

}  // namespace qov
#endif
