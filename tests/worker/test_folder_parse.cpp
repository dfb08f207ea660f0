/*
 * Checks how folder and counter JSON from the portal becomes a row of tabs, and how the same data
 * survives in the cache. Lists and counters are parsed leniently, entry by entry, while cached
 * text is taken whole or refused. Between the two, per-type counts are summed by folder code and
 * visible folders are turned into tabs. No state is shared between tests; inputs are literal JSON
 * or come from the small builders at the top.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "worker/folder_parse.hpp"
#include "worker/folder_store.hpp"

namespace qov {
namespace {

Json j(const char* text) {
  return Json::parse(text);
}

// The supported flag comes from the production rule, so giving a code is enough to make a folder
// that the tabs leave out.
Folder folder(std::int64_t id, std::string code, std::string title = "") {
  Folder f;
  f.id = id;
  f.code = std::move(code);
  f.title = std::move(title);
  f.supported = folder_code_supported(f.code);
  return f;
}

std::vector<std::string> codes(const std::vector<FolderTab>& tabs) {
  std::vector<std::string> out;
  for (const FolderTab& t : tabs) out.push_back(t.code);
  return out;
}

TEST(ParseFolderList, SortsBySortThenIdAndDropsElementsWithoutId) {
  // Ids 3 and 9 share sort 1, so the id breaks the tie, and 7 follows with sort 2. Non-objects and
  // elements whose id is missing or not a number drop out one by one.
  auto list = parse_folder_list(j(R"({"folders":[
    {"id":7,"sort":2,"code":"a"},{"id":9,"sort":1,"code":"b"},"junk",{"code":"noid"},
    {"id":3,"sort":1,"code":"c"},{"id":"x","code":"badid"}]})"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, 3);
  EXPECT_EQ(list[1].id, 9);
  EXPECT_EQ(list[2].id, 7);
  EXPECT_TRUE(parse_folder_list(j(R"({"folders":{}})")).empty());
  EXPECT_TRUE(parse_folder_list(j(R"([1,2])")).empty());
}

TEST(ParseFolderJson, DefinitionGivesSectionAndStringSourcesOnly) {
  // Both levels carry "recentSection": the one inside "definition" wins even when empty, and the
  // outer one is not a fallback.
  auto f = parse_folder_json(j(R"({"id":5,"code":"OPENCHANNEL","type":"custom","hiddenByUser":"Y",
      "can_hide":true,"recentSection":"outside",
      "definition":{"recentSection":"","sourceFolders":["a",5,"b",null]}})"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->section, std::optional<std::string>(""));
  EXPECT_EQ(f->source_folders, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(f->kind, "custom");
  EXPECT_TRUE(f->hidden_by_user);
  EXPECT_TRUE(f->can_hide);
  EXPECT_FALSE(f->supported);
  EXPECT_FALSE(f->unread.has_value());

  auto plain = parse_folder_json(j(R"({"id":6,"recentSection":"outside","definition":{"recentSection":3}})"));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->section.has_value());
  EXPECT_EQ(plain->kind, "system");
  EXPECT_EQ(plain->code, "");
  EXPECT_TRUE(plain->supported);
}

TEST(FolderCodeChatKinds, SumsTheCodesTypesAndNeverGoesNegative) {
  Counters c;
  // "all" gives 3 + 2 = 5 and leaves the LINES count out, or it would be 10. A known code with
  // nothing to count gives 0, an unknown one gives no value, and codes are case-sensitive.
  c.types = {{"CHAT", 3}, {"DIALOG", 2}, {"LINES", 5}};
  struct Case {
    const char* code;
    std::optional<std::uint32_t> unread;
  } cases[] = {{"chat", 5},
               {"lines", 5},
               {"all", 5},
               {"collab", 0},
               {"custom", std::nullopt},
               {"Chat", std::nullopt},
               {"meetingRoot", 5}};
  for (const Case& k : cases) EXPECT_EQ(folder_code_chat_kinds(k.code, c), k.unread) << k.code;

  EXPECT_EQ(folder_code_chat_kinds("tasksTask", Counters{}), 0u);  // no "TYPE" at all
  EXPECT_EQ(folder_code_chat_kinds("custom", Counters{}), std::nullopt);
  c.types = {{"CHAT", -9}, {"DIALOG", 2}};
  EXPECT_EQ(folder_code_chat_kinds("chat", c), 0u);
  c.types = {{"CHAT", INT64_MAX}, {"DIALOG", INT64_MAX}};
  EXPECT_EQ(folder_code_chat_kinds("chat", c), UINT32_MAX);
  c.types = {{"CHAT", INT64_MIN}, {"DIALOG", -1}};
  EXPECT_EQ(folder_code_chat_kinds("chat", c), 0u) << "below the 64-bit range";
  c.types = {{"CHAT", INT64_MIN}, {"DIALOG", INT64_MIN}, {"TASKS_TASK", INT64_MIN}};
  EXPECT_EQ(folder_code_chat_kinds("all", c), 0u);
  c.types = {{"CHAT", INT64_MAX}, {"DIALOG", INT64_MIN}};
  EXPECT_EQ(folder_code_chat_kinds("chat", c), 0u);  // -1
  // The partial sum INT64_MIN + INT64_MAX is -1 and the 7 brings it to 6, so clamping belongs
  // after the last addition.
  c.types = {{"CHAT", INT64_MIN}, {"DIALOG", INT64_MAX}, {"TASKS_TASK", 7}};
  EXPECT_EQ(folder_code_chat_kinds("all", c), 6u);
}

TEST(BuildFolderTabs, AllAndUnreadFirstThenVisibleSupportedFoldersTitledByCodeWhenBlank) {
  // The first "all" folder lends its 7 to both fixed tabs but not its title. Id 2 falls back to
  // its code, 3 is unsupported, 4 and 5 are hidden, and the second "all" is skipped.
  std::vector<Folder> folders = {folder(1, "all", "Все чаты"),       folder(2, "chat", "   "),
                                 folder(3, "OpenChannel", "Каналы"), folder(4, "tasksTask", "Задачи"),
                                 folder(5, "lines", "Линии"),        folder(6, "all", "второй")};
  folders[0].unread = 7;
  folders[3].hidden_by_user = true;
  folders[4].hidden_by_system = true;
  auto tabs = build_folder_tabs(folders);
  EXPECT_EQ(codes(tabs), (std::vector<std::string>{"all", "unread", "chat"}));
  EXPECT_EQ(tabs[0], (FolderTab{"all", "Все", 7}));
  EXPECT_EQ(tabs[1], (FolderTab{"unread", "Непрочитанные", 7}));
  EXPECT_EQ(tabs[2].title, "chat");

  auto without_all = build_folder_tabs({folder(2, "chat", " Чаты ")});
  EXPECT_EQ(codes(without_all), (std::vector<std::string>{"all", "chat"}));
  EXPECT_EQ(without_all[0].unread, std::nullopt);
  EXPECT_EQ(without_all[1].title, " Чаты ");
}

TEST(ParseCounters, KeepsIntegerEntriesWithDecimalKeysOnly) {
  // A sign is accepted in a key ("+13" is 13), but a leading space, trailing letters or a value
  // past 64 bits drop that entry. An array in place of a map counts as empty.
  Counters c = parse_counters(j(R"({"TYPE":{"CHAT":3,"X":"4","Y":1.5,"Z":true},
      "CHAT":{"12":4,"+13":1,"-2":6," 14":1,"1x":2,"15":"3","99999999999999999999":1},
      "DIALOG":[1,2],"TASKS_TASK":{"7":2}})"));
  EXPECT_EQ(c.types, (std::map<std::string, std::int64_t>{{"CHAT", 3}}));
  EXPECT_EQ(c.chat, (std::unordered_map<std::int64_t, std::int64_t>{{12, 4}, {13, 1}, {-2, 6}}));
  EXPECT_TRUE(c.dialog.empty());
  EXPECT_EQ(c.tasks_task.at(7), 2);
  EXPECT_EQ(parse_counters(j("[]")), Counters{});
}

TEST(FoldersCache, StoredListReadsBackAndAnyViolationMakesTheWholeTextUnreadable) {
  Folder a = folder(-4, "all", "Все");
  a.unread = 12;
  a.section = "s";
  a.source_folders = {"x", "y"};
  Folder b = folder(9, "openchannel");
  const std::vector<Folder> list = {a, b};
  const std::string text = folders_to_json(list);
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(folders_from_json(text), list);
  EXPECT_TRUE(text.starts_with(R"([{"id":-4,"code":"all","title":"Все","kind":"system","sort":0,)"));

  // "section" and "unread" may be missing; an unknown key is ignored.
  auto lenient = folders_from_json(
      R"([{"id":1,"code":"c","title":"t","kind":"k","sort":0,"hidden_by_system":false,"hidden_by_user":false,
      "can_hide":false,"can_read_all":false,"is_muted":false,"description":"","source_folders":[],
      "supported":true,"extra":1}])");
  ASSERT_TRUE(lenient);
  EXPECT_FALSE((*lenient)[0].unread.has_value());

  std::string repeated = text;
  // The text starts with "[{", so index 2 is just inside the first object, which then has two "id"
  // keys.
  repeated.insert(1 + 1, R"("id":5,)");
  for (const std::string& bad :
       {std::string("{}"), text + "x", repeated, std::string(R"([{"id":1}])"), std::string("[1]")}) {
    EXPECT_FALSE(folders_from_json(bad).has_value()) << bad;
  }
}

TEST(CountersCache, ReusedUpTo60000MsAndRefusedFrom60001) {
  Counters c;
  c.types = {{"DIALOG", 2}, {"CHAT", 1}};
  c.chat = {{12, 1}, {100, 3}, {-5, 2}};
  const std::int64_t at = 1'700'000'000'000;
  // Keys are sorted as text, so "100" comes before "12"; the chat map itself is unordered, and
  // sorting is what makes the text predictable.
  const std::string text = counters_cache_to_json(c, at);
  EXPECT_EQ(text,
            R"({"at":1700000000000,"counters":{"chat":{"-5":2,"100":3,"12":1},"dialog":{},"tasks_task":{},)"
            R"("types":{"CHAT":1,"DIALOG":2}}})");
  EXPECT_EQ(fresh_cached_counters(text, at + 60'000), c);
  EXPECT_FALSE(fresh_cached_counters(text, at + 60'001).has_value());
  EXPECT_EQ(fresh_cached_counters(text, at - 5'000), c);  // written "in the future": fresh
  EXPECT_FALSE(fresh_cached_counters(R"({"at":"1","counters":{}})", 0).has_value());
  // The age is zero here, so the refusal comes from the missing counter maps.
  EXPECT_FALSE(fresh_cached_counters(R"({"at":1,"counters":{"chat":{}}})", 1).has_value());
  EXPECT_FALSE(fresh_cached_counters("not json", at).has_value());
  EXPECT_FALSE(fresh_cached_counters(R"({"at":-9223372036854775807,"counters":{}})", INT64_MAX).has_value());
}

}  // namespace
}  // namespace qov
