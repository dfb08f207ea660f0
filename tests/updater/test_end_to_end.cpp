// The built updater programs run in a temp program folder, with a stand-in zenity on PATH that
// picks the package, answers yes and records every dialog's arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "updater/test_signing.hpp"

extern char** environ;

namespace qovupd {
namespace {

using namespace qovupd::testing;
namespace fs = std::filesystem;

// Logs one argument per line and ends each call with "----", the format calls() parses. Exit
// status 0 stands for a yes to --question. It needs no PATH of its own: /bin/sh is absolute and
// printf is normally built into the shell.
constexpr const char* kFakeZenity = R"(#!/bin/sh
for arg in "$@"; do printf '%s\n' "$arg" >> "$FAKE_ZENITY_LOG"; done
printf '%s\n' '----' >> "$FAKE_ZENITY_LOG"
if [ "$1" = "--file-selection" ]; then printf '%s\n' "$FAKE_ZENITY_PACKAGE"; fi
exit 0
)";

using Call = std::vector<std::string>;

// Each test gets its own folder with an installed client and a package for version 1.2.3 signed
// with the test key. run() starts a real updater program there, and calls() then reads back which
// dialogs it opened.
class UpdaterEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Characters a shell or a markup parser would act on.
    d_ = tmp_.path() / "Qov Zura $(x) 'q' &amp; <b>;";
    fs::create_directories(d_);
    fs::create_directories(bin_);
    write_file(bin_ / "zenity", kFakeZenity);
    fs::permissions(bin_ / "zenity", fs::perms(0755));
    write_file(d_ / "qov-zura", old_client_);
    fs::permissions(d_ / "qov-zura", fs::perms(0755));
    write_file(package_, build_package({1, 2, 3}, new_client_, test_key()));
  }

  // Runs the program copied into the program folder; returns its exit status.
  int run(const fs::path& program, const fs::path& path_dir) {
    // No argument or environment variable names the program folder, so the updater is placed
    // beside the client it is to replace.
    fs::copy_file(program, d_ / "qov-update", fs::copy_options::overwrite_existing);
    // This is the child's whole environment, with nothing inherited. PATH holds only path_dir, so
    // a zenity installed on the machine can't be picked up by a PATH search.
    std::vector<std::string> env_strings = {
        "PATH=" + path_dir.string(),
        "FAKE_ZENITY_LOG=" + log_.string(),
        "FAKE_ZENITY_PACKAGE=" + package_.string(),
        "LC_ALL=C.UTF-8",
    };
    std::vector<char*> envp;
    // The pointers lead into env_strings, which must stay alive and unchanged until the spawn.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = (d_ / "qov-update").string();
    char* argv[] = {exe.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard error goes to a file that is truncated on each run, so a test reads
    // only the latest output.
    posix_spawn_file_actions_addopen(&actions, 2, stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The negative results can't be mistaken for an exit status, which lies in 0 to 255: -100 is a
    // failed spawn, -101 a failed wait, -102 an end by signal.
    if (rc != 0) return -100;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -101;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -102;
  }

  std::vector<Call> calls() const {
    // Starts with one open call, and each "----" closes it and opens the next. A log of "--info",
    // "----" gives {{"--info"}, {}}, and the trailing empty entry is dropped at the end. An empty
    // log gives no calls. An argument containing a line break would come back as two.
    std::vector<Call> out(1);
    std::istringstream in(read_file(log_));
    for (std::string line; std::getline(in, line);) {
      if (line == "----") {
        out.emplace_back();
      } else {
        out.back().push_back(line);
      }
    }
    out.pop_back();
    return out;
  }

  // Must stay the first member: the paths below are initialised from it in declaration order.
  TempDir tmp_;
  fs::path d_;
  fs::path bin_ = tmp_.path() / "bin";
  fs::path log_ = tmp_.path() / "zenity.log";
  fs::path stderr_ = tmp_.path() / "stderr.txt";
  fs::path package_ = tmp_.path() / "client-1.2.3.qovupdate";
  std::string old_client_ =
      "\x7f"
      "ELF the installed client";
  Bytes new_client_ = elf_payload(4096, 0x42);
};

TEST_F(UpdaterEndToEnd, PicksConfirmsInstallsAndReportsThroughZenityArguments) {
  ASSERT_EQ(run(QOVUPD_TESTKEY_PROGRAM, bin_), 0);

  // The whole list is compared, so an extra, missing or reordered dialog fails too. The folder
  // name with its shell and markup characters has to arrive in --text unchanged.
  const std::vector<Call> want = {
      {"--file-selection", "--title=Выберите подписанное обновление Qov Zura",
       "--file-filter=Qov Zura | *.qovupdate"},
      {"--question", "--no-markup", "--icon-name=dialog-information", "--title=Обновление Qov Zura",
       "--text=Подпись проверена. Закройте Qov Zura. Заменить " + (d_ / "qov-zura").string() +
           " версией 1.2.3?"},
      {"--info", "--no-markup", "--icon-name=dialog-information", "--title=Qov Zura",
       "--text=Обновление установлено. Можно запустить Qov Zura."},
  };
  EXPECT_EQ(calls(), want);
  EXPECT_EQ(read_file(d_ / "qov-zura"), std::string(new_client_.begin(), new_client_.end()));
  // The package is built from bytes alone, yet the new client must end up with the mode the old
  // one had.
  EXPECT_EQ(fs::status(d_ / "qov-zura").permissions(), fs::perms(0755));
  EXPECT_EQ(read_file(d_ / "qov-zura.bak"), old_client_);
  EXPECT_EQ(read_file(d_ / "qov-zura.version"), "1.2.3");
  // The lock file stays after a successful install, with no content.
  EXPECT_EQ(fs::file_size(d_ / "qov-zura.update.lock"), 0u);
}

TEST_F(UpdaterEndToEnd, MissingZenityIsReportedOnStandardErrorAndChangesNothing) {
  const fs::path empty = tmp_.path() / "empty-bin";
  fs::create_directories(empty);
  // The exit status is 0 here as well, so failure has to be read from the standard error text and
  // the untouched files.
  ASSERT_EQ(run(QOVUPD_TESTKEY_PROGRAM, empty), 0);
  const std::string err = read_file(stderr_);
  EXPECT_NE(err.find("zenity"), std::string::npos) << err;
  EXPECT_NE(err.find("Обновление не установлено"), std::string::npos) << err;
  EXPECT_EQ(read_file(d_ / "qov-zura"), old_client_);
  EXPECT_FALSE(fs::exists(d_ / "qov-zura.update.lock"));
}

TEST_F(UpdaterEndToEnd, ShippedUpdaterDoesNotAcceptTheTestKey) {
  ASSERT_EQ(run(QOVUPD_SHIPPED_PROGRAM, bin_), 0);
  const auto got = calls();
  // File selection and the error only: the package is refused before any question is asked. The
  // assertion also guards got[1] below.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1],
            (Call{"--error", "--no-markup", "--icon-name=dialog-error", "--title=Обновление не установлено",
                  "--text=Неверный пакет или подпись Qov Zura"}));
  EXPECT_EQ(read_file(d_ / "qov-zura"), old_client_);
}

}  // namespace
}  // namespace qovupd
