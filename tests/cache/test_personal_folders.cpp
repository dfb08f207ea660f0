// The personal folders store: stored form, list rules, edits and their texts.
#include <gtest/gtest.h>

#include "cache/meta.hpp"
#include "cache/personal_folders.hpp"
#include "cache_fixture.hpp"

namespace qov {
namespace {

using testing_cache::CacheTest;

// Runs folder requests against the fixture's cache with predictable ids in place of random ones,
// so a test can name its folders id-1, id-2 and so on in the order of creation.
class PersonalFolders : public CacheTest {
 protected:
  // The function captures this and raises next_id_, so numbering goes on across separate run calls
  // although each call gets a new source. It must not outlive the fixture.
  UuidSource ids() {
    return [this] { return "id-" + std::to_string(++next_id_); };
  }
  std::expected<std::vector<PersonalFolder>, std::string> run(const PersonalFoldersRequest& r) {
    return personal_folders_request(r, db(), ids());
  }
  // The dereference takes the read itself as successful, so this is only for tests where the meta
  // table is intact. An empty optional means that nothing is stored under the key.
  std::optional<std::string> stored() { return *meta_get(db(), kMetaPersonalFolders); }
  int next_id_ = 0;
};

TEST_F(PersonalFolders, NothingStoredLoadsEmptyAndCreateStoresOneFolder) {
  auto empty = run(PersonalFolderLoad{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // Outer spaces and the tab are trimmed before the name is stored, which the exact JSON below
  // shows.
  auto created = run(PersonalFolderCreate{"  Работа \t"});
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(*created, (std::vector<PersonalFolder>{{"id-1", "Работа", {}}}));
  EXPECT_EQ(stored(), std::optional<std::string>(R"([{"id":"id-1","name":"Работа","dialog_ids":[]}])"));
  auto none_left = run(PersonalFolderDelete{"id-1"});
  ASSERT_TRUE(none_left.has_value()) << none_left.error();
  // Deleting the last folder leaves an empty array in place, not a missing value.
  EXPECT_EQ(stored(), std::optional<std::string>("[]"));
}

TEST_F(PersonalFolders, CreatedIdsAreRandomUuids) {
  // Without a third argument the request uses its default id source. A UUID in text form has 36
  // characters, and the digit at index 14 is its version, 4 for random ones.
  auto created = personal_folders_request(PersonalFolderCreate{"A"}, db());
  ASSERT_TRUE(created.has_value());
  const std::string& id = created->at(0).id;
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
}

TEST_F(PersonalFolders, NameRulesAndTheStoredValueStaysOnFailure) {
  ASSERT_TRUE(run(PersonalFolderCreate{"Проекты"}).has_value());
  const auto before = stored();
  // Names clash regardless of case and outer spaces, and a no-break space counts as blank. The
  // rows also fix the order of checks: with one folder stored, position 1 is refused before the
  // folder is looked up, while position 0 is valid and leads to the lookup. In the same way a
  // malformed dialog id is reported even when the folder is unknown too.
  struct Case {
    PersonalFoldersRequest request;
    const char* text;
  } cases[] = {
      {PersonalFolderCreate{"пРОЕКТЫ"}, "Папка с таким названием уже есть"},
      {PersonalFolderCreate{" проекты "}, "Папка с таким названием уже есть"},
      {PersonalFolderCreate{"   "}, "Название папки не может быть пустым"},
      {PersonalFolderCreate{""}, "Название папки не может быть пустым"},
      {PersonalFolderRename{"id-1", "\u00a0"}, "Название папки не может быть пустым"},
      {PersonalFolderRename{"nope", "Другое"}, "Папка не найдена"},
      {PersonalFolderDelete{"nope"}, "Папка не найдена"},
      {PersonalFolderMove{"nope", 1}, "Позиция вне списка папок"},  // the position is checked first
      {PersonalFolderMove{"nope", 0}, "Папка не найдена"},
      {PersonalFolderSetMember{"id-1", " chat1", true}, "Некорректный идентификатор диалога"},
      {PersonalFolderSetMember{"nope", " chat1", true}, "Некорректный идентификатор диалога"},
      {PersonalFolderSetMember{"id-1", "", true}, "Некорректный идентификатор диалога"},
      {PersonalFolderSetMember{"nope", "chat1", true}, "Папка не найдена"},
  };
  // The rows can share one stored folder because a refused request changes nothing, so no row
  // affects the next.
  for (const auto& c : cases) {
    auto r = run(c.request);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.text);
    EXPECT_EQ(stored(), before) << c.text;
    // A refusal must also end its transaction, or the next request would start with one still
    // open.
    EXPECT_FALSE(db().conn().in_transaction());
  }
}

TEST_F(PersonalFolders, RenameDeleteMoveAndMembership) {
  for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(run(PersonalFolderCreate{name}).has_value());
  ASSERT_TRUE(run(PersonalFolderRename{"id-2", " Бэ "}).has_value());
  auto renamed_same = run(PersonalFolderRename{"id-2", "бэ"});  // its own name in other case is no clash
  ASSERT_TRUE(renamed_same.has_value()) << renamed_same.error();
  // The position is the index in the resulting list: id-1, id-2, id-3 becomes id-2, id-3, id-1 for
  // position 2, and position 0 restores the first order.
  auto moved = run(PersonalFolderMove{"id-1", 2});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->at(0).id, "id-2");
  EXPECT_EQ(moved->at(2).id, "id-1");
  moved = run(PersonalFolderMove{"id-1", 0});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->at(0).id, "id-1");
  ASSERT_TRUE(run(PersonalFolderSetMember{"id-3", "chat1", true}).has_value());
  ASSERT_TRUE(run(PersonalFolderSetMember{"id-3", "42", true}).has_value());
  // Adding a dialog that is already a member succeeds without a duplicate, and chat1 keeps its
  // place before 42.
  auto again = run(PersonalFolderSetMember{"id-3", "chat1", true});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->at(2).dialog_ids, (std::vector<std::string>{"chat1", "42"}));
  // Removing a dialog that is not a member also succeeds and leaves the stored text as it was.
  const auto before_absent_removal = stored();
  auto absent = run(PersonalFolderSetMember{"id-3", "777", false});
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(stored(), before_absent_removal);
  auto removed = run(PersonalFolderSetMember{"id-3", "chat1", false});
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->at(2).dialog_ids, std::vector<std::string>{"42"});
  auto deleted = run(PersonalFolderDelete{"id-2"});
  ASSERT_TRUE(deleted.has_value());
  EXPECT_EQ(deleted->size(), 2u);
  // An edit returns the whole new list, which must equal what a fresh load reads from the cache.
  EXPECT_EQ(*run(PersonalFolderLoad{}), *deleted);
}

// What a damaged or hand-edited value gives on every load and every edit.
TEST_F(PersonalFolders, StoredValueIsReadStrictly) {
  // Text that cannot be parsed or has the wrong shape, such as an extra, missing or repeated key,
  // gives the damaged-data message. A value that parses but breaks a list rule gives the message
  // of that rule. The text is compared as a prefix, which leaves room for details after the colon.
  struct Case {
    const char* value;
    const char* text;  // nullptr: loads fine
  } cases[] = {
      {R"([{"id":"a","name":"A","dialog_ids":[],"extra":1}])", "Повреждены данные личных папок: "},
      {R"([{"id":"a","name":"A"}])", "Повреждены данные личных папок: "},
      {R"([{"id":"a","id":"b","name":"A","dialog_ids":[]}])", "Повреждены данные личных папок: "},
      {R"([{"id":"a","name":"A","dialog_ids":[]}] x)", "Повреждены данные личных папок: "},
      {R"({"id":"a"})", "Повреждены данные личных папок: "},
      {"not json", "Повреждены данные личных папок: "},
      {R"([["a","A",[1]]])", "Повреждены данные личных папок: "},
      {R"([["a","A"]])", "Повреждены данные личных папок: "},
      {R"([{"id":"a","name":"A","dialog_ids":[]},{"id":"a","name":"B","dialog_ids":[]}])",
       "Некорректные данные личных папок"},
      {R"([{"id":" ","name":"A","dialog_ids":[]}])", "Некорректные данные личных папок"},
      {R"([{"id":"a","name":"A","dialog_ids":[]},{"id":"b","name":"a","dialog_ids":[]}])",
       "Папка с таким названием уже есть"},
      {R"([{"id":"a","name":"Ёж","dialog_ids":[]},{"id":"b","name":"ёж ","dialog_ids":[]}])",
       "Папка с таким названием уже есть"},
      {R"([{"id":"a","name":" ","dialog_ids":[]}])", "Название папки не может быть пустым"},
      {R"([{"id":"a","name":"A","dialog_ids":["x","x"]}])", "Некорректный идентификатор диалога"},
      {R"([{"id":"a","name":"A","dialog_ids":["x "]}])", "Некорректный идентификатор диалога"},
      // the first violation in list order wins: folder a's name before folder b's id
      {R"([{"id":"a","name":"","dialog_ids":[]},{"id":"","name":"B","dialog_ids":[]}])",
       "Название папки не может быть пустым"},
      {R"( [ ["a","A",["x"]], {"dialog_ids":[],"name":"B","id":"b"} ] )", nullptr},
      {"[]", nullptr},
  };
  for (const auto& c : cases) {
    // meta_set writes the value directly, past the checks that a folder request would make.
    ASSERT_TRUE(meta_set(db(), kMetaPersonalFolders, c.value).has_value());
    auto loaded = run(PersonalFolderLoad{});
    // The edit has to refuse a bad value just as the load does, since writing a new list would
    // replace data that could not be read.
    auto edited = run(PersonalFolderCreate{"Новая"});
    if (!c.text) {
      EXPECT_TRUE(loaded.has_value()) << c.value << ": " << loaded.error();
      EXPECT_TRUE(edited.has_value()) << c.value;
      continue;
    }
    ASSERT_FALSE(loaded.has_value()) << c.value;
    EXPECT_TRUE(loaded.error().starts_with(c.text)) << c.value << " -> " << loaded.error();
    ASSERT_FALSE(edited.has_value()) << c.value;
    EXPECT_TRUE(edited.error().starts_with(c.text)) << c.value << " -> " << edited.error();
    EXPECT_EQ(stored(), std::optional<std::string>(c.value));
  }
}

TEST_F(PersonalFolders, ArrayFormReadsBackAndIsRewrittenAsObjects) {
  // In the array form the fields go by position: id, name, dialog ids.
  ASSERT_TRUE(meta_set(db(), kMetaPersonalFolders, R"([["a","A",["chat1"]]])").has_value());
  // chat1 is a member already, so the list itself does not change, yet the value is written back
  // in the object form.
  auto r = run(PersonalFolderSetMember{"a", "chat1", true});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(stored(), std::optional<std::string>(R"([{"id":"a","name":"A","dialog_ids":["chat1"]}])"));
}

TEST_F(PersonalFolders, ValidateChecksWithoutTheCache) {
  EXPECT_TRUE(validate_personal_folders({}).has_value());
  // The ids differ, but X and x are the same name once case is ignored.
  auto dup = validate_personal_folders({{"a", "X", {}}, {"b", "x", {}}});
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().kind, PersonalFolderError::Kind::DuplicateName);
}

TEST_F(PersonalFolders, CacheFailureShowsTheCacheText) {
  // Without the table the next read fails inside the database, and the request must pass on that
  // error's own text.
  exec("DROP TABLE meta");
  auto r = run(PersonalFolderLoad{});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("SQZura: ")) << r.error();
  // Built by hand to check the text of another kind of cache error, without having to cause one.
  PersonalFolderError e{PersonalFolderError::Kind::Cache, CacheError::io("x"), {}};
  EXPECT_EQ(format_personal_folder_error(e), "файловая ошибка кэша: x");
}

}  // namespace
}  // namespace qov
