// The zenity file dialog, with a stand-in zenity on PATH that records its arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/file_picker.hpp"
#include "support/temp_dir.hpp"

namespace qov {
namespace {

class FakeZenity : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", (dir_.path().string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  // A zenity that writes each argument on its own line to "args", prints `out` and exits with `code`.
  void install(const std::string& out, int code) {
    test::write_file(dir_ / "out", out);
    const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                               (dir_ / "args").string() + "'\ncat '" + (dir_ / "out").string() + "'\nexit " +
                               std::to_string(code) + "\n";
    test::write_file(dir_ / "zenity", script);
    ::chmod((dir_ / "zenity").c_str(), 0755);
  }

  test::TempDir dir_{"qov-zenity"};
  std::string saved_path_;
};

TEST_F(FakeZenity, PathsWithSpacesAndShellCharactersComeBackAsChosen) {
  install("/tmp/a b.txt\n/tmp/$(x)|;.pdf\n", 0);
  const auto paths = native_file_picker()->pick_files("Прикрепить файлы; rm -rf ~");
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], "/tmp/a b.txt");
  EXPECT_EQ(paths[1], "/tmp/$(x)|;.pdf");
  EXPECT_EQ(test::read_file(dir_ / "args"),
            "--file-selection\n--multiple\n--title=Прикрепить файлы; rm -rf ~\n--separator=\n\n");
}

// zenity prints the chosen paths joined by the separator, then a line feed. Real files with line
// feeds in their names come back whole; no piece of a name becomes a file of its own.
TEST_F(FakeZenity, NamesWithLineFeedsComeBackWholeAndPiecesAreNeverQueued) {
  test::TempDir files{"qov-picked"};
  const std::string t = files.path().string();
  // What the pieces would name on their own: a file of the working folder and an absolute one.
  test::write_file(files / ".secret", "working-folder secret");
  test::write_file(files / "report.pdf", "report");
  test::write_file(files / "secret", "absolute secret");
  const std::string with_feed = t + "/report.pdf\n.secret";
  const std::string two_feeds = t + "/a\nb\nc";
  const std::string ends_with_feed = t + "/tail\n";
  const std::string folder_piece = t + "/x\n" + t + "/secret";  // a folder "x\n" holding a copy of the path
  std::filesystem::create_directories(std::filesystem::path(folder_piece).parent_path());
  for (const std::string& p : {with_feed, two_feeds, ends_with_feed, folder_piece})
    test::write_file(p, "picked");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(files.path());

  struct Case {
    std::string out;
    std::vector<std::filesystem::path> want;
  };
  const std::vector<Case> cases = {
      {with_feed + "\n", {with_feed}},
      {two_feeds + "\n", {two_feeds}},
      {ends_with_feed + "\n", {ends_with_feed}},
      {folder_piece + "\n", {folder_piece}},
      {with_feed + "\n" + t + "/report.pdf\n", {with_feed, t + "/report.pdf"}},
      {t + "/report.pdf\n" + with_feed + "\n", {t + "/report.pdf", with_feed}},
      // Neither joined nor absolute: a missing absolute path is still handed on (the upload says it
      // is gone), a relative line never.
      {t + "/gone\n.secret\nrelative\n", {t + "/gone"}},
      {".secret\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    install(c.out, 0);
    EXPECT_EQ(native_file_picker()->pick_files("Прикрепить файлы"), c.want);
  }
  std::filesystem::current_path(cwd);
}

TEST_F(FakeZenity, CancelGivesNoFiles) {
  install("/tmp/a.txt\n", 1);
  EXPECT_TRUE(native_file_picker()->pick_files("Прикрепить файлы").empty());
}

TEST(FileDialog, MissingZenityGivesNoFiles) {
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  setenv("PATH", "/nonexistent", 1);
  EXPECT_TRUE(native_file_picker()->pick_files("Прикрепить файлы").empty());
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace qov
