// Linux file dialog: "zenity --file-selection --multiple", started with posix_spawnp and an argument
// vector (no shell, so no title or path is ever read as a command). Implements: several files, one
// title; no filters. The chosen paths come back one a line; a missing zenity or a cancel gives none.
// A file name may itself hold a line feed, so the lines are put back together by what exists, and
// only absolute paths are taken: a piece of a name must never name a file of the working folder.
#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "app/file_picker.hpp"
#include "util/log.hpp"

extern char** environ;

namespace qov {
namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// From each absolute line on, the longest run of lines that joined with line feeds names an existing
// entry is one path (a name with line feeds in it); when none does, the line alone is taken and the
// upload reports it missing. A line that is not absolute and joins nothing is dropped.
std::vector<std::filesystem::path> picked_paths(std::string_view out) {
  // zenity ends its output with one line feed of its own; a name may end with one too.
  if (out.ends_with('\n')) out.remove_suffix(1);
  if (out.empty()) return {};
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = out.find('\n', start);
    lines.emplace_back(
        out.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::vector<std::filesystem::path> paths;
  for (std::size_t i = 0; i < lines.size();) {
    if (!lines[i].starts_with('/')) {
      if (!lines[i].empty())
        log::warn("app", "окно выбора файлов вернуло строку без абсолютного пути; она пропущена");
      ++i;
      continue;
    }
    std::string joined = lines[i];
    std::string chosen = lines[i];
    std::size_t next = i + 1;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      joined += '\n';
      joined += lines[j];
      if (joined.size() >= PATH_MAX) break;  // no longer a path the system could name
      if (exists(joined)) {
        chosen = joined;
        next = j + 1;
      }
    }
    paths.emplace_back(chosen);
    i = next;
  }
  return paths;
}

class ZenityFilePicker final : public FilePicker {
 public:
  std::vector<std::filesystem::path> pick_files(const std::string& title) override {
    // Unlike zenity's default "|", a line feed is rare in file names; where it occurs, the lines
    // are joined again below.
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
    return picked_paths(out);
  }
};

}  // namespace

std::shared_ptr<FilePicker> native_file_picker() {
  return std::make_shared<ZenityFilePicker>();
}

}  // namespace qov
#endif
