// Dialogs on Linux through the zenity program, found on PATH and started with an argument vector
// (no shell), so no text or path is ever interpreted as a command. Implements: file selection with
// one filter, a yes/no question, information and error boxes. When zenity cannot be started, the
// box's text goes to standard error instead.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "updater/platform.hpp"
#include "updater/unique_fd.hpp"

// Runs one zenity process per dialog and waits for it to end. run_zenity finds the program, starts
// it with its standard output on a pipe, collects that output and returns it with the exit code.
// Its error value means that the program could not be run or waited for; a cancel or a No is an
// ordinary result with a nonzero code. Each dialog method builds the arguments and reads that
// result in its own way.
extern char** environ;

namespace qovupd {
namespace {

constexpr const char* kZenityMissing = "qov-update: программа zenity не найдена в PATH, окно не показано";

// Tries the folders in order and returns the first match. For PATH "/usr/bin::/opt" it tries
// /usr/bin/zenity, ./zenity and /opt/zenity, since an empty element means the current folder.
std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  for (;;) {
    const std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    struct stat st {};
    // Folders commonly carry the execute bit too, so the access check alone would accept a folder
    // named zenity.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

struct RunResult {
  int exit_code = -1;  // -1: ended by a signal
  std::string out;
};

std::expected<RunResult, std::string> run_zenity(const std::vector<std::string>& args) {
  auto exe = find_on_path("zenity");
  if (!exe) return std::unexpected(std::string(kZenityMissing));

  std::vector<char*> argv;
  std::string arg0 = "zenity";
  argv.push_back(arg0.data());
  // posix_spawn wants writable char pointers. They point into these copies, so neither the vector
  // nor its strings may change until the spawn is done.
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the duplicate made on its standard output
  // does not inherit the flag and stays open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(last_sys_error().text);
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, exe->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end before reading, or the read loop would never see the end
  // of the output.
  write_end.reset();
  if (rc != 0) {
    // posix_spawn returns its error code instead of setting errno, which last_sys_error reads.
    errno = rc;
    return std::unexpected("qov-update: не удалось запустить zenity: " + last_sys_error().text);
  }

  RunResult result;
  char buf[4096];
  // Drains the pipe before waiting: a child blocked on a full pipe would never exit, and waitpid
  // would never return.
  for (;;) {
    const ssize_t n = ::read(read_end.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(last_sys_error().text);
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string title_arg(std::string_view caption) {
  return "--title=" + std::string(caption);
}
// Text and option form one argument, so a text that starts with a dash is not taken for another
// option.
std::string text_arg(std::string_view text) {
  return "--text=" + std::string(text);
}

void show_box(const char* kind, const char* icon, std::string_view caption, std::string_view text) {
  // Without --no-markup, characters such as < and & in a message would be read as Pango markup.
  auto r = run_zenity({kind, "--no-markup", icon, title_arg(caption), text_arg(text)});
  if (r) return;
  // Skips the reason when it is the very text to be shown, so that it is not printed twice. The
  // precision in the next format is needed because a string_view need not end in a null.
  if (r.error() != text) std::fprintf(stderr, "%s\n", r.error().c_str());
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
}

class ZenityDialogs final : public Dialogs {
 public:
  std::expected<std::optional<std::filesystem::path>, std::string> choose_package() override {
    // Gives "--file-filter=Qov Zura | *.qovupdate": the visible name, a bar, then the pattern.
    const std::string filter =
        "--file-filter=" + std::string(kFilterName) + " | *." + std::string(kPackageExtension);
    auto r = run_zenity({"--file-selection", title_arg(kChooseTitle), filter});
    if (!r) return std::unexpected(r.error());
    // zenity ends with 1 on cancel; anything but a clean 0 with a path is treated the same way.
    if (r->exit_code != 0) return std::nullopt;
    std::string path = std::move(r->out);
    // zenity ends the path with a newline. Just one is removed, since a file name may itself end
    // in one.
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.empty()) return std::nullopt;
    return std::filesystem::path(path);
  }

  std::expected<bool, std::string> ask_yes_no(std::string_view caption, std::string_view text) override {
    auto r = run_zenity(
        {"--question", "--no-markup", "--icon-name=dialog-information", title_arg(caption), text_arg(text)});
    if (!r) {
      // The run then ends quietly, so say here why no question appeared.
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return std::unexpected(r.error());
    }
    // Yes is exit code 0; No, a closed window and an end by signal (-1) all give false.
    return r->exit_code == 0;
  }

  void show_info(std::string_view caption, std::string_view text) override {
    show_box("--info", "--icon-name=dialog-information", caption, text);
  }

  void show_error(std::string_view caption, std::string_view text) override {
    show_box("--error", "--icon-name=dialog-error", caption, text);
  }
};

}  // namespace

std::unique_ptr<Dialogs> make_native_dialogs() {
  return std::make_unique<ZenityDialogs>();
}

}  // namespace qovupd
