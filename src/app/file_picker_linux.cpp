// Linux file dialog: "zenity --file-selection --multiple", started with posix_spawnp and an argument
// vector (no shell, so no title or path is ever read as a command). Implements: several files, one
// title; no filters. The chosen paths come back one a line; a missing zenity or a cancel gives none.
#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/file_picker.hpp"
#include "util/log.hpp"

extern char** environ;

namespace qov {
namespace {

class ZenityFilePicker final : public FilePicker {
 public:
  std::vector<std::filesystem::path> pick_files(const std::string& title) override {
    // A newline cannot be typed into the dialog's file names, unlike zenity's default "|".
    std::vector<std::string> args = {"zenity", "--file-selection", "--multiple", "--title=" + title,
                                     "--separator=\n"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      log::warn("app", "окно выбора файлов не открылось: zenity не запускается (код {})", rc);
      return {};
    }
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return {};
    }
    // zenity ends with 1 on cancel.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::vector<std::filesystem::path> paths;
    std::size_t start = 0;
    while (start < out.size()) {
      std::size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      if (end > start) paths.emplace_back(out.substr(start, end - start));
      start = end + 1;
    }
    return paths;
  }
};

}  // namespace

std::shared_ptr<FilePicker> native_file_picker() {
  return std::make_shared<ZenityFilePicker>();
}

}  // namespace qov
#endif
