/*
 * Covers the way from .env text to a usable OAuth configuration. parse_dotenv turns lines into a
 * key map, parse_oauth_config picks and validates its keys, and redirect_listen_address splits the
 * redirect URI into host, port and path. load_oauth_config sits on top and decides which file to
 * read: an explicit path, a file named by a variable, or a search from the executable's folder and
 * then the current directory upwards. The search tests plant files with different portals in a
 * temporary tree and tell from the portal which one was read.
 */
#include "config/oauth_config.hpp"

#include <gtest/gtest.h>

#include "config/dotenv.hpp"
#include "support/temp_dir.hpp"
#include "util/env.hpp"

namespace qov {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Holds just the required keys, so the redirect URI takes its default. The final newline matters,
// because with() appends further lines directly.
constexpr const char* kGood =
    "QOV_OAUTH_PORTAL=https://portal.example.com\n"
    "QOV_OAUTH_CLIENT_ID=app.123\n"
    "QOV_OAUTH_CLIENT_SECRET=s3cr3t\n";

// Later lines win over earlier ones, so the extra text can override a key of kGood as well as add
// one.
std::string with(std::string extra) {
  return kGood + extra;
}

// A success becomes "<ok>", so an input that should have failed shows up as a plain text mismatch.
std::string error_text(const std::expected<OAuthConfig, ConfigError>& r) {
  return r ? std::string("<ok>") : format_config_error(r.error());
}

// Lines split at the first equals sign, those without one are skipped, and a repeated key keeps
// its last value. The export prefix counts only when a space follows; with a tab it stays part of
// the key. A hash starts a comment only at the start of a line, and backslash escapes are left as
// they are.
TEST(Dotenv, line_syntax_quirks) {
  using Map = std::map<std::string, std::string, std::less<>>;
  // One matching pair of quotes is removed, and only if both ends are there: four double quotes
  // leave two, while a single one stays as the value. Blanks inside the quotes survive, and white
  // space outside them is trimmed, the em space included.
  const std::pair<const char*, Map> cases[] = {
      {"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"  # comment\n#A=1\n\nB = 2 ", {{"B", "2"}}},
      {"export A=1", {{"A", "1"}}},
      {"export  A=1", {{"A", "1"}}},
      {"export\tA=1", {{"export\tA", "1"}}},
      {"exportA=1", {{"exportA", "1"}}},
      {"A=\" x \"", {{"A", " x "}}},
      {"A='x'", {{"A", "x"}}},
      {"A='x\"", {{"A", "'x\""}}},
      {"A='x", {{"A", "'x"}}},
      {"A=\"", {{"A", "\""}}},
      {"A=\"\"\"\"", {{"A", "\"\""}}},
      {"A=\"a\\nb\"", {{"A", "a\\nb"}}},
      {"A=x # not a comment", {{"A", "x # not a comment"}}},
      {"A=b=c", {{"A", "b=c"}}},
      {"no equals sign\nA=1", {{"A", "1"}}},
      {"A=1\nA=2", {{"A", "2"}}},
      {"=x", {{"", "x"}}},
      {"A=\xff\xfe", {{"A", "\xff\xfe"}}},
      {"\xe2\x80\x83"
       "A=1\xe2\x80\x83",
       {{"A", "1"}}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_dotenv(text), expected) << text;
}

// The order of clean-up shows in the portal: the quotes go first, then the blanks inside them, and
// only then the slashes. The value ends in a blank, so stripping slashes before trimming would
// leave all three.
TEST(ParseOAuthConfig, values_are_trimmed_and_portal_loses_trailing_slashes) {
  auto r = parse_oauth_config(
      "QOV_OAUTH_PORTAL = ' https://portal.example.com/// '\r\n"
      "export QOV_OAUTH_CLIENT_ID=\"  app.123 \"\r\n"
      "QOV_OAUTH_CLIENT_SECRET=s3cr3t\r\n"
      "QOV_OTHER=ignored\r\n");
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(r->portal, "https://portal.example.com");
  EXPECT_EQ(r->client_id, "app.123");
  EXPECT_EQ(r->client_secret, "s3cr3t");
  EXPECT_EQ(r->redirect_uri, "http://127.0.0.1:3230/auth/callback");
  // Text parsed directly comes from no file, so there is no path to record.
  EXPECT_FALSE(r->source_path);

  auto later = parse_oauth_config(with("QOV_OAUTH_CLIENT_ID=first\nQOV_OAUTH_CLIENT_ID=second\n"));
  ASSERT_TRUE(later);
  EXPECT_EQ(later->client_id, "second");

  // A blank redirect URI counts as not given and yields the default instead of an error.
  auto blank_redirect = parse_oauth_config(with("QOV_OAUTH_REDIRECT_URI=  \n"));
  ASSERT_TRUE(blank_redirect);
  EXPECT_EQ(blank_redirect->redirect_uri, "http://127.0.0.1:3230/auth/callback");
}

// Missing keys are reported before any address is checked: portal x is no URL, yet the absent
// client id is what gets named. A blank value counts as missing, even in quotes. In the redirect
// URI the host is checked before the port, so mailto:, which has neither, gets the host message.
// Port 80 is the default for http and is dropped by URL parsing, so it reads as no port. A portal
// of three slashes is stripped to nothing, hence the message that ends after the colon.
TEST(ParseOAuthConfig, error_texts) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "в .env не задано QOV_OAUTH_PORTAL"},
      {"QOV_OAUTH_PORTAL=x\nQOV_OAUTH_CLIENT_SECRET=s", "в .env не задано QOV_OAUTH_CLIENT_ID"},
      {"QOV_OAUTH_PORTAL=https://p\nQOV_OAUTH_CLIENT_ID=  \nQOV_OAUTH_CLIENT_SECRET=s",
       "в .env не задано QOV_OAUTH_CLIENT_ID"},
      {"QOV_OAUTH_PORTAL=https://p\nQOV_OAUTH_CLIENT_ID=\"   \"\nQOV_OAUTH_CLIENT_SECRET=s",
       "в .env не задано QOV_OAUTH_CLIENT_ID"},
      {"QOV_OAUTH_PORTAL=https://p\nQOV_OAUTH_CLIENT_ID=a\n", "в .env не задано QOV_OAUTH_CLIENT_SECRET"},
      // export with a tab is not stripped, so the key does not match
      {"QOV_OAUTH_PORTAL=https://p\nexport\tQOV_OAUTH_CLIENT_ID=a\nQOV_OAUTH_CLIENT_SECRET=s",
       "в .env не задано QOV_OAUTH_CLIENT_ID"},
      {with("QOV_OAUTH_REDIRECT_URI=http://localhost/cb"),
       "некорректный redirect URI: в redirect URI нужен явный порт (например, 3230)"},
      {with("QOV_OAUTH_REDIRECT_URI=http://127.0.0.1:80/cb"),
       "некорректный redirect URI: в redirect URI нужен явный порт (например, 3230)"},
      {with("QOV_OAUTH_REDIRECT_URI=http://[::1]:3230/cb"),
       "некорректный redirect URI: хост redirect URI должен быть loopback (127.0.0.1/localhost)"},
      {with("QOV_OAUTH_REDIRECT_URI=http://192.168.1.2:3230/cb"),
       "некорректный redirect URI: хост redirect URI должен быть loopback (127.0.0.1/localhost)"},
      {with("QOV_OAUTH_REDIRECT_URI=http://127.0.0.1.evil.com:3230/cb"),
       "некорректный redirect URI: хост redirect URI должен быть loopback (127.0.0.1/localhost)"},
      {with("QOV_OAUTH_REDIRECT_URI=mailto:127.0.0.1"),
       "некорректный redirect URI: хост redirect URI должен быть loopback (127.0.0.1/localhost)"},
      {with("QOV_OAUTH_REDIRECT_URI=/auth/callback"),
       "некорректный redirect URI: /auth/callback (relative URL without a base)"},
      {with("QOV_OAUTH_REDIRECT_URI=http://127.0.0.1:99999/cb"),
       "некорректный redirect URI: http://127.0.0.1:99999/cb (invalid port number)"},
      {"QOV_OAUTH_PORTAL=portal.example.com\nQOV_OAUTH_CLIENT_ID=a\nQOV_OAUTH_CLIENT_SECRET=s",
       "некорректный redirect URI: адрес портала некорректен: portal.example.com"},
      {"QOV_OAUTH_PORTAL=///\nQOV_OAUTH_CLIENT_ID=a\nQOV_OAUTH_CLIENT_SECRET=s",
       "некорректный redirect URI: адрес портала некорректен: "},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(error_text(parse_oauth_config(text)), expected) << text;
}

// The host is compared after URL parsing, which lowercases LOCALHOST and expands 127.1 to
// 127.0.0.1. Port 0 counts as explicit, and the path may be absent.
TEST(ParseOAuthConfig, loopback_hosts_as_the_parser_writes_them_pass) {
  for (const char* uri : {"http://LOCALHOST:3230/cb", "http://127.1:3230/cb", "http://127.0.0.1:0/cb",
                          "http://localhost:8080"}) {
    auto r = parse_oauth_config(with(std::string("QOV_OAUTH_REDIRECT_URI=") + uri));
    EXPECT_TRUE(r) << uri << ": " << error_text(r);
  }
}

TEST(RedirectListenAddress, splits_host_port_and_path) {
  // Filled by hand and not by parse_oauth_config, so redirect_listen_address also meets URIs that
  // were never validated and must return an error for them.
  OAuthConfig c;
  c.redirect_uri = "http://127.0.0.1:3230/auth/callback?x=1#f";
  // The query and the fragment are not part of the path to listen on.
  EXPECT_EQ(redirect_listen_address(c), (ListenAddress{"127.0.0.1", 3230, "/auth/callback"}));
  c.redirect_uri = "http://localhost:3230";
  // A URI without a path listens on the root.
  EXPECT_EQ(redirect_listen_address(c), (ListenAddress{"localhost", 3230, "/"}));
  c.redirect_uri = "http://127.0.0.1/cb";
  ASSERT_FALSE(redirect_listen_address(c));
  EXPECT_EQ(format_config_error(redirect_listen_address(c).error()), "некорректный redirect URI: нет порта");
  c.redirect_uri = "not a url";
  ASSERT_FALSE(redirect_listen_address(c));
  EXPECT_EQ(format_config_error(redirect_listen_address(c).error()),
            "некорректный redirect URI: not a url (relative URL without a base)");
}

TEST(ConfigErrorText, not_found_and_read) {
  EXPECT_EQ(format_config_error(ConfigError::not_found()),
            "файл .env не найден (ожидается в корне проекта qov-zura или в текущем каталоге)");
  EXPECT_EQ(format_config_error(ConfigError::read("/x/.env", "Permission denied")),
            "не удалось прочитать /x/.env: Permission denied");
}

// A search rooted in a temp tree: exe/ holds the executable, work/a/b/c/d/e/f is the current directory.
class ConfigSearchTest : public ::testing::Test {
 protected:
  // Creates both starting folders without any .env, so each test decides which files the search
  // can find.
  ConfigSearchTest() {
    fs::create_directories(root.path() / "exe");
    fs::create_directories(deep());
  }
  // Counting this folder as the first, work/a is the sixth and work the seventh.
  fs::path deep() const { return root.path() / "work/a/b/c/d/e/f"; }
  // The search keeps a pointer to env, so env must outlive the returned object.
  ConfigSearch search(const Env& env) const { return ConfigSearch{&env, root.path() / "exe", deep()}; }
  // The files differ only in their portal, which therefore tells which of them was loaded.
  void plant(const fs::path& dir, std::string_view portal) {
    write_file(dir / ".env", std::string("QOV_OAUTH_PORTAL=") + std::string(portal) +
                                 "\nQOV_OAUTH_CLIENT_ID=a\nQOV_OAUTH_CLIENT_SECRET=s\n");
  }
  // Folds success and failure into one string, so a test can expect a portal or an error text in
  // the same way.
  std::string found_portal(const Env& env) {
    auto r = load_oauth_config(std::nullopt, search(env));
    return r ? r->portal : format_config_error(r.error());
  }
  TempDir root{"qov-config-search"};
  MapEnv env;
};

TEST_F(ConfigSearchTest, nothing_anywhere_is_not_found) {
  EXPECT_EQ(found_portal(env), format_config_error(ConfigError::not_found()));
}

// Files are planted from the farthest folder to the nearest, so each new one has to win over those
// already there.
TEST_F(ConfigSearchTest, current_directory_and_five_ancestors_nearest_first) {
  plant(root.path() / "work", "https://too-far");  // the seventh folder: never looked at
  EXPECT_EQ(found_portal(env), format_config_error(ConfigError::not_found()));
  // The fifth ancestor of the current directory, and the last one searched.
  plant(root.path() / "work/a", "https://sixth");
  EXPECT_EQ(found_portal(env), "https://sixth");
  plant(root.path() / "work/a/b/c/d", "https://fourth");
  EXPECT_EQ(found_portal(env), "https://fourth");
  plant(deep(), "https://here");
  EXPECT_EQ(found_portal(env), "https://here");
}

TEST_F(ConfigSearchTest, executable_folder_wins_and_a_directory_named_env_does_not_count) {
  plant(deep(), "https://cwd");
  // A folder of this name is passed over and the search moves on to the current directory.
  fs::create_directories(root.path() / "exe/.env");
  EXPECT_EQ(found_portal(env), "https://cwd");
  // The folder has to go before a file can take the same path.
  fs::remove(root.path() / "exe/.env");
  plant(root.path() / "exe", "https://exe");
  EXPECT_EQ(found_portal(env), "https://exe");
  auto r = load_oauth_config(std::nullopt, search(env));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->source_path, root.path() / "exe/.env");
}

TEST_F(ConfigSearchTest, named_file_is_the_only_place_tried) {
  plant(deep(), "https://cwd");
  // The path is padded with blanks, which must be trimmed before the file is opened.
  env.set("QOV_ENV_FILE", "  " + (root.path() / "named.env").string() + "  ");
  write_file(root.path() / "named.env",
             "QOV_OAUTH_PORTAL=https://named\nQOV_OAUTH_CLIENT_ID=a\nQOV_OAUTH_CLIENT_SECRET=s");
  EXPECT_EQ(found_portal(env), "https://named");
  fs::remove(root.path() / "named.env");
  // A named file that is missing is an error, although the current directory holds a valid .env
  // that a fallback would find.
  EXPECT_EQ(found_portal(env),
            "не удалось прочитать " + (root.path() / "named.env").string() + ": нет такого файла или папки")
      << "the user reads it in Russian";
  // A blank value counts as unset, so the normal search is back.
  env.set("QOV_ENV_FILE", " ");
  EXPECT_EQ(found_portal(env), "https://cwd");
}

// The nearest file is broken and a valid one lies two folders up. The error must come out, or a
// damaged file would silently hand over to another configuration.
TEST_F(ConfigSearchTest, unreadable_or_non_utf8_candidate_ends_the_search) {
  plant(root.path() / "work/a/b/c/d", "https://farther");
  write_file(deep() / ".env", "QOV_OAUTH_PORTAL=https://\xff\n");
  EXPECT_EQ(found_portal(env),
            "не удалось прочитать " + (deep() / ".env").string() + ": stream did not contain valid UTF-8");
}

// The environment offers a complete set while the file lacks the portal, so any fallback to
// variables would turn this error into a success.
TEST_F(ConfigSearchTest, keys_are_never_taken_from_the_environment) {
  env.set("QOV_OAUTH_PORTAL", "https://from-env");
  env.set("QOV_OAUTH_CLIENT_ID", "a");
  env.set("QOV_OAUTH_CLIENT_SECRET", "s");
  write_file(deep() / ".env", "QOV_OAUTH_CLIENT_ID=a\nQOV_OAUTH_CLIENT_SECRET=s\n");
  EXPECT_EQ(found_portal(env), "в .env не задано QOV_OAUTH_PORTAL");
}

TEST_F(ConfigSearchTest, explicit_path_reads_exactly_that_file) {
  plant(deep(), "https://cwd");
  auto r = load_oauth_config(root.path() / "missing.env", search(env));
  ASSERT_FALSE(r);
  // A missing explicit file is a read error; not_found is left to a search that came up empty.
  EXPECT_EQ(r.error().kind(), ConfigError::Kind::Read);
  // A folder given as the file gets its own message.
  auto dir = load_oauth_config(root.path() / "exe", search(env));
  ASSERT_FALSE(dir);
  EXPECT_EQ(format_config_error(dir.error()),
            "не удалось прочитать " + (root.path() / "exe").string() + ": это папка, а не файл");
}

}  // namespace
}  // namespace qov
