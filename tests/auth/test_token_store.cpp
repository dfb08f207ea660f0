// The token set's stored form and both token store backends: what a later run reads back, what a
// broken, foreign or half-written session does, and the choice between the backends.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "auth/fake_credentials.hpp"
#include "auth/token_store.hpp"
#include "support/temp_dir.hpp"
#include "util/env.hpp"

namespace qov {
namespace {

using test::FakeCredentialStore;
using test::TempDir;

// Saves, loads and clears token sets through both backends, a sealed file and a credential store
// entry, and checks how choose_token_store picks one. Saving turns the set into JSON, which the
// file backend seals with the cipher and puts in place through a temporary file; loading goes back
// the same way and then compares the portal. This sample set is the common input: the quote in its
// access token exercises JSON escaping, and the portal is a parameter because a session for
// another portal must be refused.
TokenSet sample_set(std::string portal = "https://team.example") {
  return TokenSet{std::move(portal),
                  42,
                  "acc\"ess",
                  "refresh",
                  1'700'003'600,
                  "https://team.example/rest/",
                  "m-1",
                  "im,user",
                  1'700'000'000'123};
}

// Compared as exact text, since this is what gets stored: a renamed key or changed number format
// would show here and not in the round trip, which a writer and reader changed together would
// still pass.
TEST(TokenSetJson, CompactFormHasTheKeysInFieldOrderAndReadsBack) {
  TokenSet s = sample_set();
  EXPECT_EQ(
      token_set_to_json(s),
      R"({"portal":"https://team.example","user_id":42,"access_token":"acc\"ess","refresh_token":"refresh",)"
      R"("expires_at":1700003600,"client_endpoint":"https://team.example/rest/","member_id":"m-1",)"
      R"("scope":"im,user","obtained_at":1700000000123})");
  EXPECT_EQ(token_set_from_json(token_set_to_json(s)).value(), s);
}

// Unknown keys are skipped, whatever they hold. The array form has no names, so its nine values
// are taken by position, in field order.
TEST(TokenSetJson, ReaderAcceptsAnyOrderUnknownKeysWhiteSpaceAndTheArrayForm) {
  auto o = token_set_from_json(
      " {\n \"scope\":\"s\", \"extra\":[1,{}], \"obtained_at\":-5, \"member_id\":\"\", "
      "\"client_endpoint\":\"e\","
      "\"expires_at\":9223372036854775807, \"refresh_token\":\"r\", \"access_token\":\"a\", \"user_id\":-1,"
      "\"portal\":\"p\" } ");
  ASSERT_TRUE(o) << o.error().message;
  // The largest signed 64-bit value still reads; one more is among the rejected forms below.
  EXPECT_EQ(o->expires_at, INT64_MAX);
  EXPECT_EQ(o->user_id, -1);
  auto a = token_set_from_json(R"(["p",7,"a","r",10,"e","m","s",11])");
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(*a, (TokenSet{"p", 7, "a", "r", 10, "e", "m", "s", 11}));
}

TEST(TokenSetJson, CorruptFormsAreRejected) {
  std::string good = token_set_to_json(sample_set());
  // The reader does not repair anything: a missing first or last key, text or 1.0 for an integer,
  // 9223372036854775808 (one above the maximum), null, a repeated key, data after the end, an
  // array of 8 or 10 values and empty input all fail.
  const std::string cases[] = {
      R"({"portal":"p","user_id":1,"access_token":"a","refresh_token":"r","expires_at":10,"client_endpoint":"e","member_id":"m","scope":"s"})",
      R"({"user_id":1,"access_token":"a","refresh_token":"r","expires_at":10,"client_endpoint":"e","member_id":"m","scope":"s","obtained_at":1})",
      R"({"portal":"p","user_id":1,"access_token":"a","refresh_token":"r","expires_at":"10","client_endpoint":"e","member_id":"m","scope":"s","obtained_at":1})",
      R"({"portal":"p","user_id":1.0,"access_token":"a","refresh_token":"r","expires_at":10,"client_endpoint":"e","member_id":"m","scope":"s","obtained_at":1})",
      R"({"portal":"p","user_id":9223372036854775808,"access_token":"a","refresh_token":"r","expires_at":10,"client_endpoint":"e","member_id":"m","scope":"s","obtained_at":1})",
      R"({"portal":null,"user_id":1,"access_token":"a","refresh_token":"r","expires_at":10,"client_endpoint":"e","member_id":"m","scope":"s","obtained_at":1})",
      R"({"portal":"p","portal":"q","user_id":1,"access_token":"a","refresh_token":"r","expires_at":10,"client_endpoint":"e","member_id":"m","scope":"s","obtained_at":1})",
      good + "x",
      good + good,
      R"(["p",7,"a","r",10,"e","m","s"])",
      R"(["p",7,"a","r",10,"e","m","s",11,12])",
      R"(["p","7","a","r",10,"e","m","s",11])",
      "\"text\"",
      "",
  };
  for (const auto& c : cases) EXPECT_FALSE(token_set_from_json(c)) << c;
}

TEST(PortalHostKey, HostOnlyLowerCasedAsciiElseUnknown) {
  // The port is dropped along with the path, so two portals on one host but on different ports
  // share an account name.
  EXPECT_EQ(portal_host_key("https://Team.Example.COM:8443/some/path?q"), "team.example.com");
  EXPECT_EQ(portal_host_key("https://user:pw@host.example/"), "host.example");
  // A host outside ASCII is stored in its punycode form, which keeps the folder name plain ASCII.
  EXPECT_EQ(portal_host_key("https://пример.рф"), "xn--e1afmkfd.xn--p1ai");
  EXPECT_EQ(portal_host_key("https://[::1]:99/"), "[::1]");
  // Input without a host gets one common name instead of an error, so callers always have an
  // account to work with.
  EXPECT_EQ(portal_host_key("not a url"), "unknown");
  EXPECT_EQ(portal_host_key("mailto:x@y"), "unknown");
  EXPECT_EQ(portal_host_key(""), "unknown");
  EXPECT_EQ(session_file_path("/d", "team.example-1.com"), "/d/accounts/team.example-1.com/tokens.dpapi");
  // Brackets and colons are replaced one for one: five characters in, five out, with just the 1
  // kept.
  EXPECT_EQ(session_file_path("/d", "[::1]"), "/d/accounts/___1_/tokens.dpapi");
  // A portal host of ".." must not put the session file beside the accounts folder.
  EXPECT_EQ(session_file_path("/d", ".."), "/d/accounts/__/tokens.dpapi");
  EXPECT_EQ(session_file_path("/d", "."), "/d/accounts/_/tokens.dpapi");
  // An empty host still gets a folder name; without it the file would lie directly in the accounts
  // folder.
  EXPECT_EQ(session_file_path("/d", ""), "/d/accounts/_/tokens.dpapi");
}

class ChooseTokenStore : public ::testing::Test {
 protected:
  // No variable leaves the environment unset, which is not the same as an empty value. The flag
  // file stays in dir after the call, so later calls in the same test see it too. env ends with
  // this call, and the returned store must not depend on it.
  TokenStore choose(std::optional<std::string> variable, bool portable = false) {
    MapEnv env;
    if (variable) env.set(std::string(kTokenStoreVariable), *variable);
    if (portable) test::write_file(dir / "portable.flag", "");
    // Capitals, port and path show that account is the reduced host while portal is kept as
    // written.
    config.portal = "https://Team.Example:8443/x";
    return choose_token_store(config, TokenStoreContext{&env, dir.path(), dir / "data", &creds});
  }
  TempDir dir;
  OAuthConfig config;
  FakeCredentialStore creds;
};

// Blanks around the value are cut but its case counts: " file " selects the file, "File" does not.
// Values that are unknown, empty or invalid UTF-8 behave as if the variable were unset.
TEST_F(ChooseTokenStore, VariableValuesAfterTrimmingCaseSensitive) {
  struct Case {
    std::optional<std::string> value;
    bool file;
    bool probed;
  } cases[] = {
      {"file", true, false},     {" file ", true, false},
      {"dpapi", true, false},    {"\tkeyring\n", false, false},
      {"File", false, true},     {"DPAPI", false, true},
      {"", false, true},         {std::nullopt, false, true},
      {"file\xff", false, true}, {"\xff", false, true},
  };
  for (const auto& c : cases) {
    // creds is shared by the rows, so the counter starts over for each.
    creds.probes = 0;
    TokenStore s = choose(c.value);
    EXPECT_EQ(s.file.has_value(), c.file) << c.value.value_or("<unset>");
    // An explicit choice must not touch the credential store; it is asked just when the variable
    // decides nothing.
    EXPECT_EQ(creds.probes > 0, c.probed) << c.value.value_or("<unset>");
    EXPECT_EQ(s.account, "team.example");
    EXPECT_EQ(s.portal, "https://Team.Example:8443/x");
    if (s.file) {
      EXPECT_EQ(*s.file, dir / "data" / "accounts" / "team.example" / "tokens.dpapi");
    }
  }
}

TEST_F(ChooseTokenStore, PortableFlagWinsOverKeyringAndOnlyAsAFile) {
  EXPECT_TRUE(choose("keyring", true).file);
  std::filesystem::remove(dir / "portable.flag");
  // A folder of the same name is not the flag, so the variable decides again.
  std::filesystem::create_directory(dir / "portable.flag");
  EXPECT_FALSE(choose("keyring").file);
}

TEST_F(ChooseTokenStore, ProbeUsesTheEntryWhenTheStoreAnswersElseTheFile) {
  EXPECT_FALSE(choose(std::nullopt).file);  // no entry: still the credential entry
  creds.entries["team.example"] = "x";
  EXPECT_FALSE(choose(std::nullopt).file);
  // A store that fails to answer sends the choice to the file, even though an entry was put in it
  // above.
  creds.mode = FakeCredentialStore::Mode::Broken;
  EXPECT_TRUE(choose(std::nullopt).file);
}

TEST_F(ChooseTokenStore, DesktopWithoutSecretServiceFallsBackToTheFileWithoutHanging) {
  // A session bus address nobody listens on (set before this process first talks to libsecret).
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
  MapEnv env;
  config.portal = "https://team.example";
  auto start = std::chrono::steady_clock::now();
  // No variable is set and no folder for the portable flag is given, so the probe of the real
  // credential store alone decides.
  TokenStore s = choose_token_store(
      config, TokenStoreContext{&env, std::nullopt, dir / "data", &system_credential_store()});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(s.file.has_value());
  // The second on top is slack for a busy machine; the wait itself is bounded by
  // kCredentialProbeWait.
  EXPECT_LT(took, kCredentialProbeWait + std::chrono::seconds(1));
}

TEST_F(ChooseTokenStore, StuckSessionBusDoesNotHangTheChoice) {
  // A bus socket that accepts connections and never says a word.
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (dir / "silent-bus").string();
  // Strictly less, because the copy below takes the closing NUL as well and sun_path is a small
  // array of constant size.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections into the backlog without any accept call, so a client gets
  // connected and then waits for words that do not come.
  ASSERT_EQ(::listen(listener, 8), 0);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(system_credential_store().answers("team.example", std::chrono::milliseconds(300)));
  // The 300 ms limit plus one second of slack.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1300));
  MapEnv env;
  config.portal = "https://team.example";
  start = std::chrono::steady_clock::now();
  TokenStore s = choose_token_store(
      config, TokenStoreContext{&env, std::nullopt, dir / "data", &system_credential_store()});
  EXPECT_TRUE(s.file.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, kCredentialProbeWait + std::chrono::seconds(1));
  // The listener stays open: the abandoned probe may still be connected to it.
}

// A file-backed store inside a temporary folder. dir is declared first because cipher and store
// build their paths from it, and backends points to cipher.
class SessionFile : public ::testing::Test {
 protected:
  SessionFile()
      : cipher(dir / "config" / "qovlite" / "session.key"),
        store{"https://team.example", "team.example",
              dir / "data" / "accounts" / "team.example" / "tokens.dpapi"} {
    backends.cipher = &cipher;
    // A constant id makes the temporary name predictable, so the tests can look for that file or
    // occupy its name beforehand.
    backends.uuid = [] { return std::string("00000000-0000-4000-8000-000000000001"); };
  }
  // Has to follow the naming that save_tokens uses. The file lies beside the session file, so the
  // final rename stays within one folder.
  std::filesystem::path temp_file() const {
    return store.file->parent_path() / "tokens.00000000-0000-4000-8000-000000000001.tmp";
  }
  // Gives a marker text for a load that succeeds, so a test can compare one string in either case.
  std::string load_error() {
    auto r = load_tokens(store, backends);
    return r ? std::string("<no error>") : format_oauth_error(r.error());
  }
  // The mask drops the file type bits. st starts zeroed, so a path that does not exist gives 0 and
  // fails a comparison with 0600.
  static unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }

  TempDir dir;
  SecretboxSessionCipher cipher;
  TokenStore store;
  TokenStoreBackends backends;
};

TEST_F(SessionFile, RoundTripIsSealedAndPrivate) {
  EXPECT_EQ(load_tokens(store, backends).value(), std::nullopt);  // no file, no folder
  // Clearing a session that was never stored is a success, so signing out twice is no error.
  EXPECT_TRUE(clear_tokens(store, backends));
  ASSERT_TRUE(save_tokens(store, sample_set(), backends));
  EXPECT_EQ(load_tokens(store, backends).value(), sample_set());

  std::string raw = test::read_file(*store.file);
  EXPECT_EQ(raw.find("refresh"), std::string::npos) << "the session file must not hold the tokens in clear";
  // The sealed content is the JSON form and nothing else.
  EXPECT_EQ(cipher.unprotect(raw).value(), token_set_to_json(sample_set()));
  EXPECT_EQ(mode_of(*store.file), 0600u);
  EXPECT_EQ(mode_of(store.file->parent_path()), 0700u);
  EXPECT_EQ(mode_of(dir / "config" / "qovlite" / "session.key"), 0600u);
  EXPECT_EQ(mode_of(dir / "config" / "qovlite"), 0700u);
  EXPECT_EQ(std::filesystem::file_size(dir / "config" / "qovlite" / "session.key"), 32u);
  // A finished save has renamed its temporary file away.
  EXPECT_FALSE(std::filesystem::exists(temp_file()));

  TokenSet next = sample_set();
  next.access_token = "second";
  ASSERT_TRUE(save_tokens(store, next, backends));
  EXPECT_EQ(load_tokens(store, backends).value(), next);
  ASSERT_TRUE(clear_tokens(store, backends));
  EXPECT_FALSE(std::filesystem::exists(*store.file));
  // Clearing removes the file alone and leaves its folder for the next save.
  EXPECT_TRUE(std::filesystem::exists(store.file->parent_path()));
  EXPECT_EQ(load_tokens(store, backends).value(), std::nullopt);
}

TEST_F(SessionFile, UnreadableFilesGiveTheFixedTexts) {
  ASSERT_TRUE(save_tokens(store, sample_set(), backends));
  std::string sealed = test::read_file(*store.file);
  // An empty file, altered bytes, a foreign key and a missing key all give this one text, so the
  // message does not tell them apart.
  const std::string cipher_text = "хранилище токенов: Windows DPAPI: не удалось обработать сессию";

  test::write_file(*store.file, "");
  EXPECT_EQ(load_error(), cipher_text);
  std::string flipped = sealed;
  // Changes a single bit in the middle. Unsealing must notice it rather than hand altered JSON to
  // the reader.
  flipped[flipped.size() / 2] ^= 1;
  test::write_file(*store.file, flipped);
  EXPECT_EQ(load_error(), cipher_text);

  // Another user's (another key's) session.
  SecretboxSessionCipher other(dir / "other.key");
  test::write_file(*store.file, other.protect(token_set_to_json(sample_set())).value());
  EXPECT_EQ(load_error(), cipher_text);

  // The key gone: the session cannot be opened, and loading does not invent a new key.
  test::write_file(*store.file, sealed);
  std::filesystem::remove(dir / "config" / "qovlite" / "session.key");
  EXPECT_EQ(load_error(), cipher_text);
  EXPECT_FALSE(std::filesystem::exists(dir / "config" / "qovlite" / "session.key"));
}

TEST_F(SessionFile, KeyOfTheWrongSizeIsReplacedSoSavingWorksAgain) {
  const auto key_path = dir / "config" / "qovlite" / "session.key";
  // Too short, empty, and one byte too long: the size has to be exactly 32.
  for (std::size_t size : {std::size_t{10}, std::size_t{0}, std::size_t{33}}) {
    SCOPED_TRACE(size);
    std::filesystem::create_directories(key_path.parent_path());
    test::write_file(key_path, std::string(size, 'k'));
    // The mode is made private first, so the wrong size is the one thing the key file can be
    // rejected for.
    std::filesystem::permissions(key_path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // With no session file a bad key does not matter to loading, which reports no session; the key
    // is replaced on save.
    EXPECT_EQ(load_error(), "<no error>") << "no session stored yet";
    ASSERT_TRUE(save_tokens(store, sample_set(), backends));
    EXPECT_EQ(load_tokens(store, backends).value(), sample_set());
    EXPECT_EQ(std::filesystem::file_size(key_path), 32u);
    EXPECT_EQ(mode_of(key_path), 0600u);
    // Signed out and in again: the replaced key keeps working.
    ASSERT_TRUE(clear_tokens(store, backends));
    ASSERT_TRUE(save_tokens(store, sample_set(), backends));
    EXPECT_EQ(load_tokens(store, backends).value(), sample_set());
    // Replacing the key must not leave temporary files next to it.
    for (const auto& entry : std::filesystem::directory_iterator(key_path.parent_path()))
      EXPECT_EQ(entry.path().filename(), "session.key") << "left behind: " << entry.path();
    // The next round expects to find no stored session in its first load.
    ASSERT_TRUE(clear_tokens(store, backends));
  }
}

// The owner is right and only the mode is too wide, so the key is kept. Loading alone narrows the
// mode, without waiting for a save.
TEST_F(SessionFile, KeyOpenToOthersIsNarrowedToTheUserAndKeepsTheSession) {
  const auto key_path = dir / "config" / "qovlite" / "session.key";
  ASSERT_TRUE(save_tokens(store, sample_set(), backends));
  const std::string key = test::read_file(key_path);
  for (unsigned mode : {0644u, 0660u, 0604u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(key_path.c_str(), mode), 0);
    EXPECT_EQ(load_tokens(store, backends).value(), sample_set());
    EXPECT_EQ(mode_of(key_path), 0600u);
    // The bytes must stay the same: a new key would make the stored session unreadable.
    EXPECT_EQ(test::read_file(key_path), key);
  }
}

TEST_F(SessionFile, KeyOfAnotherOwnerIsNeverUsedAndIsReplacedOnSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the key file to another user";
  const auto key_path = dir / "config" / "qovlite" / "session.key";
  ASSERT_TRUE(save_tokens(store, sample_set(), backends));
  const std::string planted = test::read_file(key_path);
  ASSERT_EQ(::chown(key_path.c_str(), 65534, 65534), 0);
  // The bytes of the key would still open the session; the owner alone makes loading refuse it.
  EXPECT_EQ(load_error(), "хранилище токенов: Windows DPAPI: не удалось обработать сессию");
  // A failed load does not touch the key file. Replacing it is left to the save below, which also
  // seals the session anew and so makes it readable again.
  EXPECT_EQ(test::read_file(key_path), planted);
  ASSERT_TRUE(save_tokens(store, sample_set(), backends));
  EXPECT_EQ(load_tokens(store, backends).value(), sample_set());
  struct stat st {};
  ASSERT_EQ(::stat(key_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The replacement is a new key, not a copy of the old bytes under the right owner.
  EXPECT_NE(test::read_file(key_path), planted);
}

TEST_F(SessionFile, CorruptOrForeignSessionIsReportedAndLeftOnDisk) {
  // Seals with the right key, so the failures below come from the content and not from the cipher.
  // The folder has to exist already, which the save after it sees to.
  auto seal = [&](std::string_view plain) { test::write_file(*store.file, cipher.protect(plain).value()); };
  ASSERT_TRUE(save_tokens(store, sample_set(), backends));
  std::string no_obtained_at = token_set_to_json(sample_set());
  // obtained_at is the last key, so everything from its comma on is cut and the closing brace put
  // back.
  no_obtained_at.erase(no_obtained_at.find(",\"obtained_at\""));
  no_obtained_at += "}";
  std::string expires_as_text = token_set_to_json(sample_set());
  // 10 is the number of digits replaced; the same number returns in quotes and is therefore text.
  expires_as_text.replace(expires_as_text.find("1700003600"), 10, "\"1700003600\"");
  for (std::string_view bad :
       {std::string_view("{\"portal\":\"x\"}"), std::string_view("\xff\xfe"), std::string_view(""),
        std::string_view(no_obtained_at), std::string_view(expires_as_text)}) {
    seal(bad);
    EXPECT_EQ(load_error(), "хранилище токенов: Повреждённая сессия");
  }
  // None of the failed loads removed the file: a session that cannot be read is reported, not
  // thrown away.
  EXPECT_TRUE(std::filesystem::exists(*store.file));

  seal(token_set_to_json(sample_set("https://other.example")));
  EXPECT_EQ(load_error(), "хранилище токенов: Сессия другого портала");
  // The portal is compared with its case, although the account name of both spellings would be the
  // same.
  seal(token_set_to_json(sample_set("https://Team.example")));
  EXPECT_EQ(load_error(), "хранилище токенов: Сессия другого портала");

  // Trailing slashes on either side do not matter.
  seal(token_set_to_json(sample_set("https://team.example//")));
  EXPECT_TRUE(load_tokens(store, backends));
  store.portal = "https://team.example/";
  seal(token_set_to_json(sample_set("https://team.example")));
  EXPECT_TRUE(load_tokens(store, backends));
}

TEST_F(SessionFile, FailingSaveLeavesTheOldSessionIntact) {
  ASSERT_TRUE(save_tokens(store, sample_set(), backends));
  std::string before = test::read_file(*store.file);
  TokenSet next = sample_set();
  next.access_token = "new";

  // A file already has the temporary name: exclusive creation fails, nothing is touched.
  test::write_file(temp_file(), "someone else's");
  auto r = save_tokens(store, next, backends);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, OAuthError::Kind::Store);
  EXPECT_EQ(test::read_file(*store.file), before);
  // The failed save must not clean up a file that it did not create itself.
  EXPECT_EQ(test::read_file(temp_file()), "someone else's");
  // Frees the name again, since the uuid is constant and the later saves would otherwise stop at
  // the same point.
  std::filesystem::remove(temp_file());

  // The rename fails (the target became a folder): the temporary file is removed again.
  TokenStore blocked = store;
  blocked.file = store.file->parent_path() / "blocked" / "tokens.dpapi";
  // Creates the target itself as a folder with something in it, which a rename of a file cannot
  // replace.
  std::filesystem::create_directories(*blocked.file / "child");
  EXPECT_FALSE(save_tokens(blocked, next, backends));
  EXPECT_FALSE(std::filesystem::exists(blocked.file->parent_path() /
                                       "tokens.00000000-0000-4000-8000-000000000001.tmp"));

  // The folder cannot be made.
  TokenStore nowhere = store;
  // A plain file stands where a parent folder is needed, so creating the folders fails.
  test::write_file(dir / "plainfile", "");
  nowhere.file = dir / "plainfile" / "accounts" / "tokens.dpapi";
  EXPECT_FALSE(save_tokens(nowhere, next, backends));
  // After all three failures the first session still loads unchanged.
  EXPECT_EQ(load_tokens(store, backends).value(), sample_set());
}

TEST_F(SessionFile, ClearFailureOtherThanMissingIsAnError) {
  // The folder needs the child: an empty one could be removed like a file, and clearing would then
  // succeed.
  std::filesystem::create_directories(*store.file / "x");
  auto r = clear_tokens(store, backends);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, OAuthError::Kind::Store);
}

TEST(CredentialEntry, RoundTripNoEntryAndStoreFailures) {
  FakeCredentialStore creds;
  // No cipher and no uuid source are given, so the credential path must do without both.
  TokenStoreBackends b{nullptr, &creds, {}};
  // The missing file path is what selects the credential entry. The portal ends in a slash and the
  // sample's does not, so loading has to compare them without it.
  TokenStore store{"https://team.example/", "team.example", std::nullopt};
  EXPECT_EQ(load_tokens(store, b).value(), std::nullopt);
  EXPECT_TRUE(clear_tokens(store, b));
  ASSERT_TRUE(save_tokens(store, sample_set(), b));
  // The entry is filed under the account and holds the plain JSON; protecting it is left to the
  // credential store.
  EXPECT_EQ(creds.entries.at("team.example"), token_set_to_json(sample_set()));
  EXPECT_EQ(load_tokens(store, b).value(), sample_set());
  creds.entries["team.example"] = "{broken";
  EXPECT_EQ(format_oauth_error(load_tokens(store, b).error()), "хранилище токенов: Повреждённая сессия");
  ASSERT_TRUE(clear_tokens(store, b));
  EXPECT_TRUE(creds.entries.empty());

  creds.mode = FakeCredentialStore::Mode::Broken;
  // The store's own message is passed on behind the common prefix, and no failure is mistaken for
  // a missing entry.
  EXPECT_EQ(format_oauth_error(load_tokens(store, b).error()), "хранилище токенов: store is locked");
  EXPECT_FALSE(save_tokens(store, sample_set(), b));
  EXPECT_FALSE(clear_tokens(store, b));
}

// Holds each prefix to its exact wording, as other tests compare complete messages. An empty
// server description keeps its separator, so the text ends in a colon and a blank.
TEST(OAuthErrorText, EveryVariant) {
  EXPECT_EQ(format_oauth_error(OAuthError::server("invalid_grant", "")), "OAuth-сервер: invalid_grant: ");
  EXPECT_EQ(format_oauth_error(OAuthError::network("x")), "сетевая ошибка OAuth: x");
  EXPECT_EQ(format_oauth_error(OAuthError::parse("x")), "не удалось разобрать ответ OAuth: x");
  EXPECT_EQ(format_oauth_error(OAuthError::store("x")), "хранилище токенов: x");
  EXPECT_EQ(format_oauth_error(OAuthError::rejected("x")), "вход через Telvara отклонён: x");
  EXPECT_EQ(format_oauth_error(OAuthError::port_busy(3230)),
            "порт 3230 для OAuth callback занят (закройте другой экземпляр или сервер на этом порту)");
  EXPECT_EQ(format_oauth_error(OAuthError::browser("x")), "не удалось открыть браузер: x");
  EXPECT_EQ(format_oauth_error(OAuthError::login_required()), "нужен вход через Telvara");
}

}  // namespace
}  // namespace qov
