/*
 * Checks that unsent message texts are kept in an account's cache database, written with
 * save_draft and read back with load_drafts. The tests work on cache files in a temporary
 * directory and compare the loaded map, in places also the raw rows, with what was saved. The last
 * test first builds an older schema by hand, so that open_cache has to upgrade it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cache/cache_db.hpp"
#include "cache/drafts.hpp"
#include "cache_fixture.hpp"

namespace qov {
namespace {

using testing_cache::raw_exec;
using testing_cache::raw_rows;
using testing_cache::TempDir;

TEST(CacheDrafts, unsent_texts_survive_closing_the_cache_byte_for_byte) {
  TempDir dir;
  const auto path = cache_path(dir.path(), "https://team.example.com", 7);
  {
    // The handle is destroyed at the end of this block, so the cache opened afterwards can only
    // return what reached the file.
    auto db = open_cache(path);
    ASSERT_TRUE(db) << format_cache_error(db.error());
    ASSERT_TRUE(save_draft(*db, "42", "черновик 😀👍 𝐀 𠀀\nвторая строка", 1000));
    ASSERT_TRUE(save_draft(*db, "chat5", "old", 1000));
    ASSERT_TRUE(save_draft(*db, "chat5", "new", 2000));
    ASSERT_TRUE(save_draft(*db, "chat9", "sent already", 1000));
    ASSERT_TRUE(save_draft(*db, "chat9", "", 3000));  // sent or cleared: removed
  }
  auto db = open_cache(path);
  ASSERT_TRUE(db) << format_cache_error(db.error());
  auto drafts = load_drafts(*db);
  ASSERT_TRUE(drafts) << format_cache_error(drafts.error());
  EXPECT_EQ(*drafts, (std::map<std::string, std::string>{{"42", "черновик 😀👍 𝐀 𠀀\nвторая строка"},
                                                         {"chat5", "new"}}));
  // The row is counted in the table itself, because a draft kept with an empty text could also be
  // missing from the loaded map.
  EXPECT_EQ(raw_rows(path, "SELECT count(*) FROM drafts WHERE dialog_id = 'chat9'"),
            std::vector<std::string>{"0"});
}

TEST(CacheDrafts, each_account_keeps_its_own) {
  TempDir dir;
  for (std::int64_t user : {7, 8}) {
    auto db = open_cache(cache_path(dir.path(), "https://team.example.com", user));
    ASSERT_TRUE(db);
    ASSERT_TRUE(save_draft(*db, "42", "от " + std::to_string(user), 1));
  }
  auto db = open_cache(cache_path(dir.path(), "https://team.example.com", 8));
  ASSERT_TRUE(db);
  auto drafts = load_drafts(*db);
  ASSERT_TRUE(drafts);
  EXPECT_EQ(*drafts, (std::map<std::string, std::string>{{"42", "от 8"}}));
}

TEST(CacheDrafts, a_version_2_cache_gains_the_table_and_keeps_its_rows) {
  TempDir dir;
  const auto path = dir.path() / "cache.db";
  // Version 2 has no drafts table; opening the file must add it and raise user_version to 3.
  raw_exec(path,
           "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
           "INSERT INTO meta VALUES ('open_dialog', '42');"
           "PRAGMA user_version = 2;");
  auto db = open_cache(path);
  ASSERT_TRUE(db) << format_cache_error(db.error());
  EXPECT_EQ(raw_rows(path, "PRAGMA user_version"), std::vector<std::string>{"3"});
  EXPECT_EQ(raw_rows(path, "SELECT * FROM meta"), std::vector<std::string>{"open_dialog|42"});
  auto drafts = load_drafts(*db);
  ASSERT_TRUE(drafts) << format_cache_error(drafts.error());
  EXPECT_TRUE(drafts->empty());
}

}  // namespace
}  // namespace qov
