// Where cache files live, how they are opened, migrated and removed, and what a damaged file gives.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "cache/cache_db.hpp"
#include "cache/chats.hpp"
#include "cache/meta.hpp"
#include "cache_fixture.hpp"

namespace qov {
namespace {

using testing_cache::raw_exec;
using testing_cache::raw_rows;
using testing_cache::read_bytes;
using testing_cache::TempDir;
using testing_cache::write_bytes;

// Compared with the current schema, chats has no unread_marked column and there is no drafts
// table. Each of the five tables holds at least one row, so a migration that loses data shows up.
// The script sets no user_version; each test appends the one it needs.
constexpr const char* kVersion1Schema = R"sql(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT NOT NULL, avatar TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '', work_position TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL DEFAULT 0);
CREATE TABLE chats (dialog_id TEXT PRIMARY KEY, chat_id INTEGER NOT NULL, kind TEXT NOT NULL DEFAULT 'user',
  title TEXT NOT NULL DEFAULT '', avatar TEXT NOT NULL DEFAULT '', color TEXT NOT NULL DEFAULT '',
  unread INTEGER NOT NULL DEFAULT 0, last_message_json TEXT, date_last_activity INTEGER NOT NULL DEFAULT 0,
  pinned INTEGER NOT NULL DEFAULT 0, muted INTEGER NOT NULL DEFAULT 0, marked_id INTEGER,
  last_read_message_id INTEGER);
CREATE INDEX idx_chats_activity ON chats(date_last_activity DESC);
CREATE TABLE messages (chat_id INTEGER NOT NULL, id INTEGER NOT NULL, dialog_id TEXT NOT NULL,
  author_id INTEGER NOT NULL DEFAULT 0, author_name TEXT NOT NULL DEFAULT '', date INTEGER NOT NULL DEFAULT 0,
  text TEXT NOT NULL DEFAULT '', unread INTEGER NOT NULL DEFAULT 0, system INTEGER NOT NULL DEFAULT 0,
  uuid TEXT, edited INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0,
  viewed_by_others INTEGER NOT NULL DEFAULT 0, reply_to INTEGER, forward_json TEXT,
  files_json TEXT NOT NULL DEFAULT '[]', reactions_json TEXT NOT NULL DEFAULT '[]',
  PRIMARY KEY (dialog_id, id));
CREATE INDEX idx_messages_dialog ON messages(dialog_id, id);
CREATE TABLE readers (dialog_id TEXT NOT NULL, user_id INTEGER NOT NULL, name TEXT NOT NULL DEFAULT '',
  message_id INTEGER NOT NULL, PRIMARY KEY (dialog_id, user_id));
INSERT INTO chats(dialog_id, chat_id, title, unread) VALUES ('chat1', 1, 'Первый', 3), ('42', 0, 'Личный', 0);
INSERT INTO users(id, name) VALUES (42, 'Анна');
INSERT INTO messages(chat_id, id, dialog_id, text) VALUES (1, 10, 'chat1', 'привет');
INSERT INTO readers(dialog_id, user_id, name, message_id) VALUES ('chat1', 42, 'Анна', 10);
INSERT INTO meta(key, value) VALUES ('open_dialog', 'chat1');
)sql";

std::int64_t user_version(const std::filesystem::path& file) {
  auto rows = raw_rows(file, "PRAGMA user_version");
  return rows.empty() ? -999 : std::stoll(rows[0]);
}

// Ordering by cid keeps the table's own column order, which lets callers use back() to see the
// column added last.
std::vector<std::string> chat_columns(const std::filesystem::path& file) {
  std::vector<std::string> names;
  for (const auto& row : raw_rows(file, "SELECT name FROM pragma_table_info('chats') ORDER BY cid"))
    names.push_back(row);
  return names;
}

// Everything stored, for "untouched" comparisons.
std::vector<std::string> dump(const std::filesystem::path& file) {
  // The schema text is part of the dump, so a changed table definition is noticed even when the
  // rows are the same. Fixed ORDER BY clauses make two dumps comparable element by element.
  std::vector<std::string> all = raw_rows(file, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
  for (const char* q :
       {"SELECT * FROM chats ORDER BY dialog_id", "SELECT * FROM users ORDER BY id",
        "SELECT * FROM messages ORDER BY dialog_id, id", "SELECT * FROM readers ORDER BY user_id",
        "SELECT * FROM meta ORDER BY key", "PRAGMA user_version"}) {
    auto rows = raw_rows(file, q);
    all.insert(all.end(), rows.begin(), rows.end());
  }
  return all;
}

TEST(CachePath, PortalKeyIsTheLowerCaseHostOrTheWholeTextMadeSafe) {
  const std::filesystem::path data = "/data";
  struct Case {
    const char* portal;
    const char* key;
  } cases[] = {
      {"https://Team.Example.COM:8443/rest/path?x=1", "team.example.com"},
      {"https://user:pw@team.example.com/", "team.example.com"},
      {"team.example.com", "team.example.com"},  // not a URL: the text itself, same key as the URL's host
      {"https://team.example.com", "team.example.com"},
      {"мой портал", "__________"},  // not a URL: every character outside the safe set is one '_'
      {"https://портал.рф/", "xn--80awhdgm.xn--p1ai"},
      {"https://[::1]:8080/", "___1_"},
      {"https://team.example.com:99999/", "https___team.example.com_99999_"},  // bad port: not a URL
  };
  // For a URL, the scheme, credentials, port and path are dropped and the host is lower-cased.
  // Characters outside the safe set are then replaced one for one: "[::1]" becomes "___1_". The
  // replacement counts characters, not bytes, so the ten characters of "мой портал" give ten
  // underscores although their UTF-8 form is longer. Port 99999 exceeds 65535, so that text fails
  // to parse as a URL and is converted whole, scheme included.
  for (const auto& c : cases) {
    EXPECT_EQ(cache_path(data, c.portal, 5), data / "accounts" / c.key / "5" / "cache.db") << c.portal;
  }
}

TEST(CachePath, NegativeUserIdKeepsItsSign) {
  EXPECT_EQ(cache_path("/d", "https://p.example", -12),
            std::filesystem::path("/d/accounts/p.example/-12/cache.db"));
}

// A portal key of "", "." or ".." would put the account folder at, or above, "accounts" itself.
TEST(CachePath, DotAndEmptyPortalKeysStayInsideAccounts) {
  // The file sits at accounts/key/7/cache.db, so going up two levels from its path gives the key
  // folder, and that folder's parent has to be accounts itself.
  for (const char* portal : {"", ".", "..", "https://../", "https://./"}) {
    auto path = cache_path("/d", portal, 7);
    auto key = path.parent_path().parent_path();
    EXPECT_EQ(key.parent_path(), std::filesystem::path("/d/accounts")) << "portal '" << portal << "'";
    EXPECT_NE(key.filename(), "..");
    EXPECT_NE(key.filename(), ".");
    EXPECT_FALSE(key.filename().empty());
    // A path equal to its normalized form has no "." or ".." parts left, so it cannot resolve to a
    // different folder from the one it spells.
    EXPECT_EQ(path.lexically_normal(), path) << "portal '" << portal << "'";
  }
}

TEST(DeleteAccountCache, DotPortalKeyNeverRemovesAFolderOutsideAccounts) {
  TempDir dir;
  // What a ".." key would otherwise name: data/7 beside "accounts".
  std::filesystem::create_directories(dir.path() / "7");
  write_bytes(dir.path() / "7" / "keep.txt", "user data");
  // A "." key would name this folder, since accounts/./7 is accounts/7. The file in it shows
  // whether the delete reached it.
  std::filesystem::create_directories(dir.path() / "accounts" / "7");
  write_bytes(dir.path() / "accounts" / "7" / "tokens.dpapi", "session");
  // The call has to report success although there is no cache folder to remove for these keys.
  for (const char* portal : {"..", ".", ""})
    ASSERT_TRUE(delete_account_cache(dir.path(), portal, 7).has_value());
  EXPECT_EQ(read_bytes(dir.path() / "7" / "keep.txt"), "user data");
  EXPECT_EQ(read_bytes(dir.path() / "accounts" / "7" / "tokens.dpapi"), "session");
}

TEST(OpenCache, FreshDataDirGetsFoldersFileAndCurrentSchema) {
  TempDir dir;
  auto path = cache_path(dir.path(), "https://team.example.com", 42);
  auto db = open_cache(path);
  ASSERT_TRUE(db.has_value()) << format_cache_error(db.error());
  EXPECT_EQ(db->path(), path);
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(user_version(path), 3);
  EXPECT_EQ(raw_rows(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"chats", "drafts", "messages", "meta", "readers", "users"}));
  // SQLite also creates indexes for primary keys by itself, and those have a null sql column.
  // Filtering on it leaves just the indexes that the schema declares.
  EXPECT_EQ(
      raw_rows(path, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
      (std::vector<std::string>{"idx_chats_activity", "idx_messages_dialog"}));
  // unread_marked comes last, which is also where adding a column puts it, so a fresh file and a
  // migrated one have the same column order.
  EXPECT_EQ(chat_columns(path),
            (std::vector<std::string>{"dialog_id", "chat_id", "kind", "title", "avatar", "color", "unread",
                                      "last_message_json", "date_last_activity", "pinned", "muted",
                                      "marked_id", "last_read_message_id", "unread_marked"}));
  // Each entry reads name, type, NOT NULL flag, default ('-' if none) and position in the primary
  // key. "id INTEGER 1 - 2" is thus a required column with no default that comes second in the
  // key, after dialog_id.
  EXPECT_EQ(
      raw_rows(
          path,
          "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || ifnull(dflt_value, '-') || ' ' || pk"
          " FROM pragma_table_info('messages') ORDER BY cid"),
      (std::vector<std::string>{
          "chat_id INTEGER 1 - 0", "id INTEGER 1 - 2", "dialog_id TEXT 1 - 1", "author_id INTEGER 1 0 0",
          "author_name TEXT 1 '' 0", "date INTEGER 1 0 0", "text TEXT 1 '' 0", "unread INTEGER 1 0 0",
          "system INTEGER 1 0 0", "uuid TEXT 0 - 0", "edited INTEGER 1 0 0", "deleted INTEGER 1 0 0",
          "viewed_by_others INTEGER 1 0 0", "reply_to INTEGER 0 - 0", "forward_json TEXT 0 - 0",
          "files_json TEXT 1 '[]' 0", "reactions_json TEXT 1 '[]' 0"}));
  EXPECT_EQ(raw_rows(path, "SELECT name || ' ' || pk FROM pragma_table_info('readers') ORDER BY cid"),
            (std::vector<std::string>{"dialog_id 1", "user_id 2", "name 0", "message_id 0"}));
  EXPECT_EQ(
      raw_rows(
          path,
          "SELECT name || ' ' || type || ' ' || ifnull(dflt_value, '-') FROM pragma_table_info('users')"),
      (std::vector<std::string>{"id INTEGER -", "name TEXT -", "avatar TEXT ''", "color TEXT ''",
                                "work_position TEXT ''", "status TEXT ''", "updated_at INTEGER 0"}));
  // The WAL mode is stored in the file, so a separate connection can see it. The three settings
  // below belong to one connection and have to be asked through the handle that open_cache
  // returned; any other handle would show its own values.
  EXPECT_EQ(raw_rows(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(raw_rows(db->conn().raw(), "PRAGMA synchronous"), std::vector<std::string>{"1"});
  EXPECT_EQ(raw_rows(db->conn().raw(), "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
  EXPECT_EQ(raw_rows(db->conn().raw(), "PRAGMA busy_timeout"), std::vector<std::string>{"5000"});
}

// Other local users must not read the cached messages, whatever umask the client runs under.
TEST(OpenCache, FreshFoldersAndFilesArePrivateUnderAnOpenUmask) {
  TempDir dir;
  // With 022, files and folders created with the usual modes would end up 0644 and 0755, readable
  // by others, so the checks below pass only if open_cache restricts them itself. The mask applies
  // to the whole process and is put back before the first assertion that could leave the test
  // early.
  const mode_t old_mask = ::umask(022);
  auto path = cache_path(dir.path(), "https://team.example.com", 42);
  auto db = open_cache(path);
  ::umask(old_mask);
  ASSERT_TRUE(db.has_value()) << format_cache_error(db.error());
  // A write puts content in the WAL, and the connection stays open to the end of the test, so the
  // -wal and -shm files are there to be checked.
  ASSERT_TRUE(meta_set(*db, "k", "v").has_value());
  auto mode_of = [](const std::filesystem::path& p) {
    struct stat st {};
    // A failed stat returns a value no mode can equal, so a missing file or folder fails the
    // comparison.
    if (::stat(p.c_str(), &st) != 0) return ~0u;
    return static_cast<unsigned>(st.st_mode & 07777);
  };
  for (const auto& folder :
       {dir.path() / "accounts", dir.path() / "accounts" / "team.example.com", path.parent_path()}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path file = path;
    file += suffix;
    EXPECT_EQ(mode_of(file), 0600u) << file;
  }
}

TEST(OpenCache, Version1FileGainsUnreadMarkedAndDraftsAndKeepsItsRows) {
  TempDir dir;
  auto path = dir.path() / "cache.db";
  raw_exec(path, std::string(kVersion1Schema) + "PRAGMA user_version = 1;");
  // These queries cover what the migration must leave alone. Rows of chats are left out because
  // that table gains a column, and the schema query skips chats, drafts and the automatic index of
  // drafts for the same kind of reason.
  const char* untouched[] = {
      "SELECT * FROM users ORDER BY id", "SELECT * FROM messages ORDER BY dialog_id, id",
      "SELECT * FROM readers ORDER BY dialog_id, user_id", "SELECT * FROM meta ORDER BY key",
      "SELECT sql FROM sqlite_master WHERE name NOT IN ('chats', 'drafts') AND name NOT LIKE "
      "'sqlite_autoindex_drafts%' ORDER BY name"};
  std::vector<std::vector<std::string>> before;
  // Taken before open_cache runs, as the file is migrated in place and the old state cannot be
  // read afterwards.
  for (const char* q : untouched) before.push_back(raw_rows(path, q));
  ASSERT_TRUE(open_cache(path).has_value());
  EXPECT_EQ(user_version(path), 3);
  EXPECT_EQ(chat_columns(path).back(), "unread_marked");
  EXPECT_EQ(raw_rows(path, "SELECT count(*) FROM drafts"), std::vector<std::string>{"0"});
  for (std::size_t i = 0; i < std::size(untouched); ++i)
    EXPECT_EQ(raw_rows(path, untouched[i]), before[i]) << untouched[i];
  // The old unread count of 3 survives, and existing rows get 0 in the new column.
  EXPECT_EQ(raw_rows(path, "SELECT dialog_id, unread, unread_marked FROM chats ORDER BY dialog_id"),
            (std::vector<std::string>{"42|0|0", "chat1|3|0"}));
  // Spelled-out rows back up the before-and-after comparison, which would also hold if both sides
  // were empty.
  EXPECT_EQ(raw_rows(path, "SELECT id, text FROM messages"), (std::vector<std::string>{"10|привет"}));
  EXPECT_EQ(raw_rows(path, "SELECT * FROM readers"), (std::vector<std::string>{"chat1|42|Анна|10"}));
  EXPECT_EQ(raw_rows(path, "SELECT id, name FROM users"), (std::vector<std::string>{"42|Анна"}));
}

TEST(OpenCache, Version0AndNegativeVersionKeepExistingTablesAndRows) {
  // Version 0 is what SQLite reports for a file whose version was never set. The tables already
  // exist in both cases, so bringing the file to version 3 must cope with them and keep their
  // rows; a negative version ends the same way.
  for (int version : {0, -3}) {
    TempDir dir;
    auto path = dir.path() / "cache.db";
    raw_exec(path, std::string(kVersion1Schema) + "PRAGMA user_version = " + std::to_string(version) + ";");
    auto db = open_cache(path);
    ASSERT_TRUE(db.has_value()) << format_cache_error(db.error());
    EXPECT_EQ(user_version(path), 3) << version;
    EXPECT_EQ(raw_rows(path, "SELECT dialog_id, title, unread_marked FROM chats ORDER BY dialog_id"),
              (std::vector<std::string>{"42|Личный|0", "chat1|Первый|0"}));
    EXPECT_EQ(raw_rows(path, "SELECT count(*) FROM messages"), std::vector<std::string>{"1"});
  }
}

TEST(OpenCache, NewerVersionIsRefusedWithItsTextAndLeftUntouched) {
  TempDir dir;
  auto path = dir.path() / "cache.db";
  // Version 4 is one above the supported 3, the smallest version that has to be refused.
  raw_exec(path, std::string(kVersion1Schema) + "PRAGMA user_version = 4;");
  auto before = dump(path);
  auto db = open_cache(path);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().kind, CacheError::Kind::TooNew);
  EXPECT_EQ(db.error().version, 4);
  EXPECT_EQ(format_cache_error(db.error()),
            "кэш создан более новой версией (user_version=4, поддерживается 3); пересоздайте кэш");
  // The refusal has to come before any change to schema, rows or version, so that the newer
  // program can still use its file.
  EXPECT_EQ(dump(path), before);
}

TEST(OpenCache, FileThatIsNotADatabaseGivesSqliteErrorAndStaysAsItWas) {
  TempDir dir;
  auto path = dir.path() / "cache.db";
  // The content does not begin with SQLite's file header, so the failure is SQLITE_NOTADB. The
  // file must keep its bytes: a failed open neither repairs nor recreates it.
  const std::string garbage(8192, 'x');
  write_bytes(path, garbage);
  auto db = open_cache(path);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().kind, CacheError::Kind::Sqlite);
  EXPECT_EQ(db.error().sqlite_code, SQLITE_NOTADB);
  EXPECT_EQ(format_cache_error(db.error()), "SQZura: file is not a database");
  EXPECT_EQ(read_bytes(path), garbage);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "cache.db-wal"));
}

// Damaged pages behind a valid header: every read reports the damage as a value, the file and
// its neighbours (the session file one level up) stay as they were.
TEST(OpenCache, CorruptPagesFailReadsWithSqliteErrorAndTouchNothingElse) {
  TempDir dir;
  auto path = cache_path(dir.path(), "https://p.example", 1);
  {
    auto db = open_cache(path);
    ASSERT_TRUE(db.has_value());
    std::vector<Chat> chats;
    // 300 chats push the file past 16384 bytes, which is asserted below, so there are several
    // pages behind the first one to damage.
    for (int i = 0; i < 300; ++i) chats.push_back(testing_cache::make_chat("chat" + std::to_string(i), i));
    ASSERT_TRUE(save_chats(*db, chats).has_value());
  }
  // Two levels up from cache.db is the portal folder, which lies outside the user's own folder.
  auto session = path.parent_path().parent_path() / "tokens.dpapi";
  write_bytes(session, "secret session");
  // Checkpointed and closed: the data lives in the main file. Overwrite everything after page 1.
  std::string bytes = read_bytes(path);
  ASSERT_GT(bytes.size(), 16384u);
  // Bytes 0 to 4095 stay, so the header is still valid. The rest gets a fixed pattern that is the
  // same on each run: offset 4096 becomes 0 and offset 4097 becomes 239, the low byte of 4097 *
  // 7919.
  for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) & 0xff);
  write_bytes(path, bytes);

  auto db = open_cache(path);
  // Both outcomes are allowed. Opening may already touch a damaged page and fail, or it may get by
  // with the intact first page, and then reading the chat list has to fail instead of returning
  // rows.
  if (db.has_value()) {
    auto chats = load_chat_list(*db);
    ASSERT_FALSE(chats.has_value());
    EXPECT_EQ(chats.error().kind, CacheError::Kind::Sqlite);
    EXPECT_TRUE(format_cache_error(chats.error()).starts_with("SQZura: "))
        << format_cache_error(chats.error());
  } else {
    EXPECT_EQ(db.error().kind, CacheError::Kind::Sqlite);
  }
  EXPECT_EQ(read_bytes(session), "secret session");
}

TEST(OpenCache, TruncatedFileGivesSqliteError) {
  TempDir dir;
  auto path = dir.path() / "cache.db";
  {
    auto db = open_cache(path);
    ASSERT_TRUE(db.has_value());
    std::vector<Chat> chats;
    for (int i = 0; i < 300; ++i) chats.push_back(testing_cache::make_chat("chat" + std::to_string(i), i));
    ASSERT_TRUE(save_chats(*db, chats).has_value());
  }
  std::string bytes = read_bytes(path);
  // Keeps the first page and 100 bytes of the second, so the pages that the rows were stored on
  // are cut off while the header still looks valid.
  write_bytes(path, bytes.substr(0, 4096 + 100));
  auto db = open_cache(path);
  // The damage may show on opening or only on the first read. Whichever step fails first fills
  // this, and the test requires that one of them does.
  std::optional<CacheError> error;
  if (!db) {
    error = db.error();
  } else if (auto chats = load_chat_list(*db); !chats) {
    error = chats.error();
  }
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, CacheError::Kind::Sqlite);
}

TEST(OpenCache, FolderThatCannotBeCreatedGivesCreateDirWithThatFolder) {
  TempDir dir;
  // A regular file under the name "accounts" makes it impossible to create folders below it,
  // without depending on permissions.
  write_bytes(dir.path() / "accounts", "a file where the folder should be");
  auto path = cache_path(dir.path(), "p.example", 1);
  auto db = open_cache(path);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().kind, CacheError::Kind::CreateDir);
  // The error carries the complete folder that was asked for, not the part of it where creation
  // stopped.
  EXPECT_EQ(db.error().path, path.parent_path().string());
  // Only the beginning is compared, because the reason after the colon is the system's own text.
  EXPECT_TRUE(format_cache_error(db.error())
                  .starts_with("Не удалось создать папку " + path.parent_path().string() + ": "))
      << format_cache_error(db.error());
}

// Account folders under a Cyrillic user name: the file opens, and the folder shows as UTF-8 text.
TEST(OpenCache, NonAsciiFoldersOpenAndAreShownAsUtf8) {
  TempDir dir;
  const std::string home = "Пользователь";
  auto path = cache_path(dir.path() / home, "https://p.example", 3);
  auto db = open_cache(path);
  ASSERT_TRUE(db.has_value()) << format_cache_error(db.error());
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  // The read-only open has its own path handling to prove, so it is tried on the same non-ASCII
  // path while the first connection is still open.
  auto reader = open_cache_readonly(path);
  ASSERT_TRUE(reader.has_value()) << format_cache_error(reader.error());

  write_bytes(dir.path() / "Файл", "not a folder");
  // "Файл" is a regular file, so using it as the parent folder must fail. The colon searched for
  // below shows that the message has the folder name intact, directly before the reason.
  auto blocked = open_cache(dir.path() / "Файл" / "cache.db");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(format_cache_error(blocked.error()).starts_with("Не удалось создать папку "))
      << format_cache_error(blocked.error());
  EXPECT_NE(format_cache_error(blocked.error()).find("Файл: "), std::string::npos)
      << format_cache_error(blocked.error());
}

// Two connections opening an old file at once: the second must see the first one's migration
// instead of repeating it and failing on the column that already exists.
TEST(OpenCache, ConcurrentFirstOpensOfAnOldFileBothSucceed) {
  // A race may not show in a single try, so it is repeated with a fresh version 1 file each round.
  for (int round = 0; round < 8; ++round) {
    TempDir dir;
    auto path = dir.path() / "cache.db";
    // Files the client wrote are in WAL mode already.
    raw_exec(path, std::string(kVersion1Schema) + "PRAGMA user_version = 1; PRAGMA journal_mode = WAL;");
    // Acts as a starting gate: each thread adds one and spins until all four have arrived, so the
    // opens begin as close together as possible.
    std::atomic<int> ready{0};
    // One slot per thread. Each thread writes only its own element and the main thread reads them
    // after the joins, so no lock is needed. For this the index t is captured by value, as the
    // loop goes on changing its own copy.
    std::vector<std::string> errors(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        while (ready < 4) std::this_thread::yield();
        auto db = open_cache(path);
        if (!db) errors[t] = format_cache_error(db.error());
      });
    }
    for (auto& th : threads) th.join();
    for (const auto& e : errors) EXPECT_EQ(e, "") << "round " << round;
    EXPECT_EQ(user_version(path), 3);
    EXPECT_EQ(chat_columns(path).back(), "unread_marked");
  }
}

// The probe mode removes its file right after the check; the journal files must go with the connection.
TEST(OpenCache, ProbeFileLeavesNothingBehindOnceDropped) {
  TempDir dir;
  // Only the folder is taken from cache_path; the probe file in it has a different name, which
  // open_cache has to accept while creating the missing folders.
  auto folder = cache_path(dir.path(), "https://p.example", 0).parent_path();
  auto probe = folder / "probe-1b4e28ba-2fa1-4d2b-883f-0016d3cca427.db";
  {
    auto db = open_cache(probe);
    ASSERT_TRUE(db.has_value()) << format_cache_error(db.error());
    auto chats = load_chat_list(*db);
    ASSERT_TRUE(chats.has_value());
    EXPECT_TRUE(chats->empty());
  }
  // The connection was closed at the end of the block above, which is when SQLite removes the -wal
  // and -shm files. If it were still open, they could remain and the folder would not be empty.
  ASSERT_TRUE(std::filesystem::remove(probe));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(OpenCacheReadonly, MissingFileFailsAndCreatesNothing) {
  TempDir dir;
  // The parent folders are missing as well, so this also shows that the read-only open does not
  // create folders.
  auto path = dir.path() / "accounts" / "p" / "1" / "cache.db";
  auto db = open_cache_readonly(path);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().kind, CacheError::Kind::Sqlite);
  EXPECT_EQ(db.error().sqlite_code, SQLITE_CANTOPEN);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "accounts"));
  // Here the folder exists and only the file is missing, the case in which an ordinary SQLite open
  // would create one.
  auto file_only = open_cache_readonly(dir.path() / "cache.db");
  ASSERT_FALSE(file_only.has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "cache.db"));
}

TEST(OpenCacheReadonly, NeverWritesOrMigrates) {
  TempDir dir;
  auto path = dir.path() / "cache.db";
  raw_exec(path, std::string(kVersion1Schema) + "PRAGMA user_version = 1;");
  auto db = open_cache_readonly(path);
  ASSERT_TRUE(db.has_value());
  // Opening succeeds on an old file and leaves it at version 1, so a reader that comes before the
  // first open_cache works with a schema that has no unread_marked column or drafts table.
  EXPECT_EQ(user_version(path), 1);
  // Handing the connection to a writing function is possible; the refusal comes from SQLite when
  // the statement runs, as an ordinary error value.
  auto write = meta_set(*db, "k", "v");
  ASSERT_FALSE(write.has_value());
  EXPECT_EQ(write.error().sqlite_code, SQLITE_READONLY);
}

TEST(ReadonlyConnection, ReadsCommittedStateWhileTheWriterWrites) {
  TempDir dir;
  auto path = dir.path() / "cache.db";
  auto writer = open_cache(path);
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(save_chats(*writer, std::vector<Chat>{testing_cache::make_chat("a", 1)}).has_value());
  auto reader = open_cache_readonly(path);
  ASSERT_TRUE(reader.has_value());

  // An open write transaction neither blocks the reader nor shows it half-done work.
  ASSERT_TRUE(writer->conn().execute_batch("BEGIN IMMEDIATE").has_value());
  // Goes through the bare connection, so the row joins the transaction opened by hand above and
  // stays uncommitted until COMMIT.
  ASSERT_TRUE(upsert_chat(writer->conn(), testing_cache::make_chat("b", 2)).has_value());
  auto during = load_chat_list(*reader);
  ASSERT_TRUE(during.has_value()) << format_cache_error(during.error());
  // The reader sees the last committed state, which is chat "a" alone. It neither waits for the
  // writer nor gets a busy error.
  EXPECT_EQ(during->size(), 1u);
  ASSERT_TRUE(writer->conn().execute_batch("COMMIT").has_value());
  auto after = load_chat_list(*reader);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->size(), 2u);

  // A reader thread never sees part of a batch. On a loaded machine the writer could finish before the
  // reader is ever scheduled, so it starts after the reader's first attempt and, every few batches,
  // lets the reader try again before it goes on.
  std::atomic<bool> done{false}, reader_gone{false};
  // attempts counts finished reads whether or not they worked, while reads counts the successful
  // ones. The writer waits on attempts, so failing reads cannot make it wait forever.
  std::atomic<int> bad{0}, reads{0}, attempts{0};
  std::thread reading([&] {
    // The thread opens its own connection and leaves the one used above to the main thread.
    auto own = open_cache_readonly(path);
    if (!own) {
      ++bad;
      // Without this flag, a reader that could not open the file would leave the writer spinning
      // on attempts that will not come.
      reader_gone = true;
      return;
    }
    while (!done) {
      auto chats = load_chat_list(*own);
      // Two chats exist before the loop and each batch commits ten new ones, so the valid sizes
      // are 2, 12, 22 and so on up to 502. Seeing seven rows of the first batch would give 9, and
      // 9 % 10 is not 2.
      if (chats && chats->size() % 10 != 2) ++bad;
      if (chats) ++reads;
      ++attempts;
    }
  });
  // Returns once more than "seen" attempts have finished, or at once if the reader has given up.
  auto reader_tries_after = [&](int seen) {
    while (attempts <= seen && !reader_gone) std::this_thread::yield();
  };
  reader_tries_after(0);
  for (int batch = 0; batch < 50; ++batch) {
    // The current count is copied into the argument, so this waits for at least one more attempt
    // to finish. It happens at batches 0, 5, 10 and so on up to 45.
    if (batch % 5 == 0) reader_tries_after(attempts);
    std::vector<Chat> chats;
    // The ids run from x0 to x499 without repeats. A repeated id would update an existing row, and
    // the reader's modulo check would no longer hold.
    for (int i = 0; i < 10; ++i)
      chats.push_back(testing_cache::make_chat("x" + std::to_string(batch * 10 + i), 3));
    if (!save_chats(*writer, chats).has_value()) {
      // An ASSERT would return from the test while the thread is still joinable, and destroying
      // such a std::thread ends the process. Recording the failure and breaking out lets the code
      // below stop and join it.
      ADD_FAILURE() << "batch " << batch << " not saved";
      break;
    }
  }
  // Has to come before the join, as the reader loops until it sees this flag.
  done = true;
  reading.join();
  EXPECT_EQ(bad, 0);
  // Guards against passing with no evidence: if no read had succeeded, the count of bad reads
  // would be 0 as well.
  EXPECT_GT(reads, 0);
}

TEST(DeleteAccountCache, RemovesOnlyTheUserFolderAndToleratesAMissingOne) {
  TempDir dir;
  // Nothing has been created yet, so deleting a cache that does not exist counts as success.
  EXPECT_TRUE(delete_account_cache(dir.path(), "https://p.example", 1).has_value());
  auto path = cache_path(dir.path(), "https://p.example", 1);
  auto other = cache_path(dir.path(), "https://p.example", 2);
  // The opened cache is a temporary that is closed at the end of the statement, so the folder is
  // not in use when it is deleted.
  ASSERT_TRUE(open_cache(path).has_value());
  ASSERT_TRUE(open_cache(other).has_value());
  auto session = path.parent_path().parent_path() / "tokens.dpapi";
  write_bytes(session, "session");
  // The trailing slash is deliberate: the key comes from the host alone, so both spellings lead to
  // the same folder.
  ASSERT_TRUE(delete_account_cache(dir.path(), "https://p.example/", 1).has_value());
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
  // User 2 on the same portal and the session file in the portal folder have to survive, so the
  // delete must stop at the user's own folder.
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(read_bytes(session), "session");
}

TEST(CacheErrorText, EveryVariantHasItsText) {
  // The numeric code 5 does not appear in the text; only SQLite's message does.
  EXPECT_EQ(format_cache_error(CacheError::sqlite({5, "database is locked"})), "SQZura: database is locked");
  EXPECT_EQ(format_cache_error(CacheError::create_dir("/x/y", "Permission denied")),
            "Не удалось создать папку /x/y: Permission denied");
  EXPECT_EQ(format_cache_error(CacheError::io("Directory not empty")),
            "файловая ошибка кэша: Directory not empty");
  // Only the version found is passed in; the supported version 3 in the text is supplied by the
  // formatter.
  EXPECT_EQ(format_cache_error(CacheError::too_new(9)),
            "кэш создан более новой версией (user_version=9, поддерживается 3); пересоздайте кэш");
  EXPECT_EQ(format_cache_error(CacheError::not_ours("/x/cache.db", "это ссылка")),
            "кэш /x/cache.db не используется: это ссылка");
}

}  // namespace
}  // namespace qov
