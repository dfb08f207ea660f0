// The zenity file dialog, with a stand-in zenity on PATH that records its arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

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
    const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                               (dir_ / "args").string() + "'\nprintf '%s' '" + out + "'\nexit " +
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
