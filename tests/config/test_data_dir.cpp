/*
 * Checks where the program keeps its data and how a portal address becomes a folder name. The
 * folder is picked from environment variables, marker files beside the executable and the working
 * directory, in a fixed order of precedence. The tests pass in their own variable map and a
 * temporary executable folder, so the result does not hang on the machine's setup.
 */
#include "config/data_dir.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "util/env.hpp"

namespace qov {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

class DataDirTest : public ::testing::Test {
 protected:
  DataDirTest() { fs::create_directories(exe()); }
  fs::path exe() const { return tmp.path() / "bin"; }
  DataDir resolve(std::optional<fs::path> cwd = fs::path("/work/cwd")) const {
    return resolve_data_dir(env, exe(), cwd);
  }
  TempDir tmp{"qov-data-dir"};
  MapEnv env;
};

// Each step takes away the current winner, so the next source in line must show up.
TEST_F(DataDirTest, precedence_from_variable_down_to_dot) {
  env.set("QOV_DATA_DIR", " /data dir ");
  env.set("LOCALAPPDATA", "/local");
  env.set("XDG_DATA_HOME", "/xdg");
  env.set("HOME", "/home/u");
  write_file(exe() / "portable.flag", "");
  EXPECT_EQ(resolve(), fs::path(" /data dir "));  // untrimmed, nothing appended
  // A variable holding only blanks counts as unset.
  env.set("QOV_DATA_DIR", " \t ");
  EXPECT_EQ(resolve(), exe() / "QovZura-Data");
  fs::remove(exe() / "portable.flag");
  EXPECT_EQ(resolve(), fs::path("/local/QovZura"));
  env.unset("LOCALAPPDATA");
  EXPECT_EQ(resolve(), fs::path("/xdg/qovlite"));
  // This byte is not valid UTF-8, so the value is passed over and HOME is used.
  env.set("XDG_DATA_HOME", "\xff");
  EXPECT_EQ(resolve(), fs::path("/home/u/.local/share/qovlite"));
  env.unset("HOME");
  EXPECT_EQ(resolve(), fs::path("/work/cwd"));
  EXPECT_EQ(resolve(std::nullopt), fs::path("."));
}

TEST_F(DataDirTest, portable_flag_wins_over_beta_flag_and_a_folder_does_not_count) {
  env.set("LOCALAPPDATA", "/local");
  fs::create_directories(exe() / "portable.flag");
  EXPECT_EQ(resolve(), fs::path("/local/QovZura"));
  write_file(exe() / "beta-cache.flag", "");
  EXPECT_EQ(resolve(), fs::path("/local/QovZura-Beta-2"));
  // The folder has to go first, as a file of the same name cannot be written while it exists.
  fs::remove(exe() / "portable.flag");
  write_file(exe() / "portable.flag", "");
  EXPECT_EQ(resolve(), exe() / "QovZura-Data");
}

TEST_F(DataDirTest, unknown_executable_folder_means_no_marker_files) {
  env.set("LOCALAPPDATA", "/local");
  EXPECT_EQ(resolve_data_dir(env, std::nullopt, std::nullopt), fs::path("/local/QovZura"));
}

TEST(SanitizePathComponent, one_underscore_per_character) {
  // Characters are counted, not bytes: six Cyrillic letters take twelve bytes but give six
  // underscores, while each invalid byte gives its own. The split literal keeps the "b" from being
  // read as part of the hex escape.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"portal.example-1_x", "portal.example-1_x"},
      {"a/b\\c:d", "a_b_c_d"},
      {"пример", "______"},
      {"a\xff\xfe"
       "b",
       "a__b"},
      {"[::1]", "___1_"},
      {"😀", "_"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(sanitize_path_component(in), out) << in;
}

TEST(PortalKey, host_as_the_url_parser_writes_it_else_the_whole_text) {
  // Text without a URL host, such as "mailto:x" or a bare name, is sanitized whole, so a bare
  // Cyrillic host becomes underscores where the full URL gives punycode. An empty key becomes "_",
  // unlike in sanitize_path_component, so the result can always name a folder.
  const std::pair<const char*, const char*> cases[] = {
      {"https://Portal.Example.COM:8443/path?q", "portal.example.com"},
      {"https://user:pw@portal.example.com", "portal.example.com"},
      {"https://пример.рф", "xn--e1afmkfd.xn--p1ai"},
      {"https://[::1]:443/", "___1_"},
      {"http://0x7f.1", "127.0.0.1"},
      {"portal.example.com", "portal.example.com"},
      {"not a url/..", "not_a_url_.."},
      {"mailto:x", "mailto_x"},
      {"пример.рф", "______.__"},
      // names that would point at the folder itself or its parent
      {"http://../", "__"},
      {"..", "__"},
      {".", "_"},
      {"", "_"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(portal_key(in), out) << in;
}

}  // namespace
}  // namespace qov
