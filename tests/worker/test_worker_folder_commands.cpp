// The portal's folders, counters and folder pages as the worker loads, stores and posts them.
#include <gtest/gtest.h>

#include "api/records_json.hpp"
#include "cache/meta.hpp"
#include "support/worker_harness.hpp"
#include "worker/folder_store.hpp"

namespace qov::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Posted in FoldersLoaded when the folder request gets no reply from the portal.
constexpr std::string_view kNoConnection = "Нет связи с порталом, показаны сохранённые данные";

// The order is mixed and two folders share sort 1, so sorting shows. One title is blank, one
// folder is hidden by the user, and OPENCHANNEL can't be paged.
constexpr std::string_view kFolders = R"({"folders":[
  {"id":7,"code":"chat","title":"Чаты","sort":2},
  {"id":9,"code":"lines","title":"   ","sort":1},
  {"id":3,"code":"all","title":"Все чаты","sort":1},
  {"id":12,"code":"collab","title":"Коллабы","sort":3},
  {"id":13,"code":"custom","title":"Своя","sort":4},
  {"id":14,"code":"OPENCHANNEL","title":"Каналы","sort":5},
  {"id":15,"code":"tasksTask","title":"Задачи","sort":6,"hiddenByUser":true}]})";
constexpr std::string_view kCounters = R"({"TYPE":{"CHAT":3,"DIALOG":2,"LINES":5},"CHAT":{"5":2}})";

// Builds a page with one chat. Its activity date becomes the cursor of the next page, and has_next
// decides whether there is one. Another dialog id is enough to make the page count as changed.
std::string page_json(std::string_view dialog_id, bool has_next) {
  return std::string(R"({"recentItems":[{"dialogId":")") + std::string(dialog_id) +
         R"(","chatId":5,"dateLastActivity":"2023-11-14T22:00:00+00:00"}],"chats":[{"dialogId":")" +
         std::string(dialog_id) + R"(","id":5,"name":"Команда","type":"chat"}],"hasNextPage":)" +
         (has_next ? "true" : "false") + "}";
}

// The replies are set before the start because the first round already loads and stores the
// folders. What that round posted and asked is then thrown away, so tests count only their own
// events and requests. The folders it stored remain in the cache.
struct Folders : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.portal.ok());
    h.script_user();
    h.quiet_portal();
    h.portal.set_method_reply("im.v2.Folder.list", ScriptedReply::result(kFolders));
    h.portal.set_method_reply("im.counters.get", ScriptedReply::result(kCounters));
    h.portal.set_method_reply("im.v2.Folder.Recent.tail", ScriptedReply::result(page_json("chat5", true)));
    h.start(h.tokens());
    h.events();
    h.portal.clear_requests();
  }
  std::optional<std::string> meta(std::string_view key) { return meta_get(h.cache(), key).value(); }
  WorkerHarness h;
};

TEST_F(Folders, RefreshSortsFoldersGivesCountersAndTabsAndPostsTheStoredListFirstNextTime) {
  ASSERT_TRUE(meta_delete(h.cache(), kMetaFoldersCache));  // the start's round stored one
  h.dispatch_only(cmd::RefreshFolders{});
  auto loaded = events_of<ev::FoldersLoaded>(h.events());
  ASSERT_EQ(loaded.size(), 1u) << "nothing stored yet";
  ASSERT_TRUE(loaded[0].folders);
  const FolderList& list = *loaded[0].folders;
  std::vector<std::pair<std::int64_t, std::int64_t>> order;
  for (const Folder& f : list.folders) order.emplace_back(f.sort, f.id);
  // Sorted by sort and then by id: folder 3 comes before 9 although both have sort 1 and the reply
  // lists 9 first.
  EXPECT_EQ(order, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                       {1, 3}, {1, 9}, {2, 7}, {3, 12}, {4, 13}, {5, 14}, {6, 15}}));
  std::vector<std::optional<std::uint32_t>> unread;
  for (const Folder& f : list.folders) unread.push_back(f.unread);
  // Zero and no figure are different answers: collab and the hidden tasksTask have 0 unread, while
  // custom and OPENCHANNEL have no count at all.
  EXPECT_EQ(unread, (std::vector<std::optional<std::uint32_t>>{5, 5, 5, 0, std::nullopt, std::nullopt, 0}));
  // The tabs are not simply the folders. "unread" is inserted after "all", which gets a short
  // title of its own; a blank title falls back to the code, as for "lines"; OPENCHANNEL and the
  // hidden folder get no tab, though both stay in the folder list.
  EXPECT_EQ(list.tabs, (std::vector<FolderTab>{{"all", "Все", 5},
                                               {"unread", "Непрочитанные", 5},
                                               {"lines", "lines", 5},
                                               {"chat", "Чаты", 5},
                                               {"collab", "Коллабы", 0},
                                               {"custom", "Своя", std::nullopt}}));
  EXPECT_EQ(list.selected, "all");
  EXPECT_EQ(folders_from_json(meta(kMetaFoldersCache).value_or("")), list.folders);
  // A refresh by command also schedules the next periodic one.
  EXPECT_TRUE(h.state().timers.folders != 0);

  h.dispatch_only(cmd::RefreshFolders{});
  loaded = events_of<ev::FoldersLoaded>(h.events());
  ASSERT_EQ(loaded.size(), 2u) << "the stored list, then the fresh one";
  EXPECT_EQ(loaded[0].folders, loaded[1].folders);
}

TEST_F(Folders, StoredSelectionOfAFolderTheUserHidIsReportedAsAll) {
  ASSERT_TRUE(meta_set(h.cache(), kMetaSelectedFolder, "tasksTask"));
  h.dispatch_only(cmd::RefreshFolders{});
  // The first event is the list stored at the start, so the fallback to "all" already applies
  // there and doesn't wait for the portal's reply.
  EXPECT_EQ(events_of<ev::FoldersLoaded>(h.events()).at(0).folders->selected, "all");
  ASSERT_TRUE(meta_set(h.cache(), kMetaSelectedFolder, "collab"));
  h.dispatch_only(cmd::RefreshFolders{});
  auto loaded = events_of<ev::FoldersLoaded>(h.events());
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].folders->selected, "collab") << "the stored list takes the stored selection too";
  EXPECT_EQ(loaded[1].folders->selected, "collab");
}

TEST_F(Folders, FailingRefreshPostsTheTextAndWaitsItsIntervalLikeTheOtherSteps) {
  h.portal.set_method_reply("im.v2.Folder.list",
                            ScriptedReply::error("ERROR_METHOD_NOT_FOUND", "Method not found!", 404));
  h.state().timers.folders = 0;  // due now, as after ResyncAll
  h.sync();
  auto events = h.events();
  auto loaded = events_of<ev::FoldersLoaded>(events);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_FALSE(loaded[0].folders);
  EXPECT_TRUE(loaded[0].error);
  EXPECT_FALSE(find_event<ev::ConnectionStatus>(events)) << "a portal without folders is no outage";
  // The count is taken after the failure and compared later, so the test doesn't depend on how
  // many requests one attempt makes.
  const auto tries = h.portal.requests_for("im.v2.Folder.list").size();
  h.advance(milliseconds(500));
  h.sync();
  EXPECT_EQ(h.portal.requests_for("im.v2.Folder.list").size(), tries) << "not asked again in the next round";
  EXPECT_TRUE(events_of<ev::FoldersLoaded>(h.events()).empty());
  // With the 500 ms before it this passes the 30-second interval, and exactly one more request is
  // expected.
  h.advance(std::chrono::seconds(30));
  h.sync();
  EXPECT_EQ(h.portal.requests_for("im.v2.Folder.list").size(), tries + 1);
}

// One lost folder request must not mark the portal as unreachable, since that would hold back the
// rest of the round.
TEST_F(Folders, UnreachablePortalDuringTheFolderRefreshLeavesTheConnectionStatusAlone) {
  h.portal.set_method_reply("im.v2.Folder.list", ScriptedReply::dropped());
  h.state().timers.folders = 0;
  h.sync();
  auto events = h.events();
  EXPECT_EQ(events_of<ev::FoldersLoaded>(events),
            (std::vector<ev::FoldersLoaded>{{std::nullopt, std::string(kNoConnection)}}));
  EXPECT_TRUE(events_of<ev::ConnectionStatus>(events).empty());
  EXPECT_FALSE(h.state().unreachable);
  EXPECT_TRUE(h.state().online);
  // The rest of the round and the next rounds still ask the portal.
  h.portal.clear_requests();
  // Ten seconds is long enough for the chat list to be due again but shorter than the folders'
  // interval, so only the chat list is requested.
  h.advance(seconds(10));
  h.sync();
  EXPECT_EQ(h.portal.requests_for("im.recent.get").size(), 1u);
  EXPECT_TRUE(h.portal.requests_for("im.v2.Folder.list").empty()) << "the failed refresh waits its interval";
}

TEST_F(Folders, ChoosingUnreadAsksTheAllFolderFilteredAndStoresItsFirstPageUnderItsOwnKey) {
  h.dispatch_only(cmd::RefreshFolders{});
  h.events();
  h.portal.clear_requests();
  h.dispatch_only(cmd::ChooseFolder{"unread"});
  auto tail = h.portal.requests_for("im.v2.Folder.Recent.tail");
  ASSERT_EQ(tail.size(), 1u);
  // "unread" is no folder of the portal. It is the folder with code "all", id 3 here, asked with
  // the unread filter on.
  EXPECT_EQ(tail[0].form_value("folderId"), "3");
  EXPECT_EQ(tail[0].form_value("limit"), "50");
  EXPECT_EQ(tail[0].form_value("filter[unread]"), "Y");
  // A first page has no cursor, so the field must be missing and not merely empty.
  EXPECT_FALSE(tail[0].form_value("filter[lastMessageDate]"));
  EXPECT_TRUE(h.portal.requests_for("im.counters.get").empty()) << "counters of the refresh are reused";
  EXPECT_EQ(meta(kMetaSelectedFolder), "unread");
  EXPECT_EQ(h.state().selected_folder, "unread");

  auto pages = events_of<ev::FolderPageLoaded>(h.events());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].code, "unread");
  EXPECT_FALSE(pages[0].error);
  EXPECT_FALSE(pages[0].append || pages[0].loading);
  ASSERT_EQ(pages[0].page.chats.size(), 1u);
  EXPECT_EQ(pages[0].page.cursor, "2023-11-14T22:00:00+00:00");
  // The key is made of the folder's id and the filter: 3:1 for unread, and 7:0 for "chat" below.
  // Without the second part the filtered page of folder 3 could not be told from an unfiltered
  // one.
  EXPECT_EQ(meta("folder_page:3:1"), serialize_folder_page(pages[0].page));

  h.dispatch_only(cmd::ChooseFolder{"chat"});
  pages = events_of<ev::FolderPageLoaded>(h.events());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(meta("folder_page:7:0"));
  EXPECT_EQ(h.portal.requests_for("im.v2.Folder.Recent.tail").back().form_value("filter[unread]"), "N");

  // On coming back, the stored page is posted first with loading set, so there is something to
  // show until the fresh page replaces it.
  h.dispatch_only(cmd::ChooseFolder{"unread"});
  pages = events_of<ev::FolderPageLoaded>(h.events());
  ASSERT_EQ(pages.size(), 2u) << "the stored first page, then the fresh one";
  EXPECT_TRUE(pages[0].loading);
  EXPECT_FALSE(pages[1].loading);
  EXPECT_EQ(pages[0].page, pages[1].page);
}

TEST_F(Folders, NextPageOfUnreadSendsTheCursorBesideTheFilterAndIsNeverStored) {
  h.dispatch_only(cmd::ChooseFolder{"unread"});
  h.events();
  // Kept to prove that the second page leaves the stored first page alone; otherwise the next
  // visit would open in the middle of the list.
  const auto stored = meta("folder_page:3:1");
  h.portal.set_method_reply("im.v2.Folder.Recent.tail", ScriptedReply::result(page_json("chat6", false)));
  h.dispatch_only(cmd::LoadNextFolderPage{"unread", "2023-11-14T22:00:00+00:00"});
  auto tail = h.portal.requests_for("im.v2.Folder.Recent.tail").back();
  EXPECT_EQ(tail.form_value("folderId"), "3");
  EXPECT_EQ(tail.form_value("filter[unread]"), "Y");
  EXPECT_EQ(tail.form_value("filter[lastMessageDate]"), "2023-11-14T22:00:00+00:00");
  auto pages = events_of<ev::FolderPageLoaded>(h.events());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].append);
  EXPECT_FALSE(pages[0].page.has_more);
  EXPECT_EQ(meta("folder_page:3:1"), stored);

  h.portal.set_method_reply("im.v2.Folder.Recent.tail", ScriptedReply::error("INTERNAL", "сбой"));
  h.dispatch_only(cmd::LoadNextFolderPage{"unread", "x"});
  pages = events_of<ev::FolderPageLoaded>(h.events());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].append) << "a failed next page still continues the list";
  EXPECT_TRUE(pages[0].error);
  // The failed event carries an empty page, so the append flag matters: without it the page would
  // stand for a first page and not a continuation.
  EXPECT_EQ(pages[0].page, FolderPage{});
}

TEST_F(Folders, AllIsTheLocalListUnsupportedAndUnknownFoldersAreRefusedWithTheirTexts) {
  h.dispatch_only(cmd::ChooseFolder{"all"});
  // Choosing "all" is only remembered. Its chats come from the local list, so there is neither a
  // page event nor a request.
  EXPECT_TRUE(h.events().empty());
  EXPECT_EQ(meta(kMetaSelectedFolder), "all");
  EXPECT_TRUE(h.portal.requests().empty());

  // The refusal names the folder by its title, taken from the folder list, not by its code.
  h.dispatch_only(cmd::ChooseFolder{"OPENCHANNEL"});
  EXPECT_EQ(events_of<ev::FolderPageLoaded>(h.events()).at(0).error,
            "папка «Каналы» не поддерживает пагинацию");

  h.portal.set_method_reply("im.v2.Folder.list",
                            ScriptedReply::result(R"({"folders":[{"id":7,"code":"chat"}]})"));
  // The stored list still has an "all" folder. It is removed so that the lookup must use the new
  // reply, which has none.
  ASSERT_TRUE(meta_delete(h.cache(), kMetaFoldersCache));
  h.dispatch_only(cmd::ChooseFolder{"unread"});
  auto pages = events_of<ev::FolderPageLoaded>(h.events());
  ASSERT_EQ(pages.size(), 1u);
  // The text names "all", the folder that was looked up, while the event keeps "unread", the tab
  // that was asked for, so the error lands on the right tab.
  EXPECT_EQ(pages[0].error, "папка с кодом all не найдена");
  EXPECT_EQ(pages[0].code, "unread");
  EXPECT_TRUE(h.portal.requests_for("im.v2.Folder.Recent.tail").empty());

  h.dispatch_only(cmd::LoadNextFolderPage{"all", "x"});
  EXPECT_EQ(events_of<ev::FolderPageLoaded>(h.events()).at(0).error,
            "вкладка «Все» использует локальный список чатов");
}

TEST_F(Folders, PageLoadsReuseCountersUpTo60000MsOldAndAListLoadNever) {
  h.dispatch_only(cmd::RefreshFolders{});  // counters fetched now
  // The limit is inclusive: counters exactly 60,000 ms old are still used, and one millisecond
  // later they are fetched again.
  h.advance(milliseconds(60'000));
  h.portal.clear_requests();
  h.dispatch_only(cmd::LoadNextFolderPage{"chat", "c"});
  EXPECT_TRUE(h.portal.requests_for("im.counters.get").empty());
  h.advance(milliseconds(1));
  h.dispatch_only(cmd::LoadNextFolderPage{"chat", "c"});
  EXPECT_EQ(h.portal.requests_for("im.counters.get").size(), 1u);
  // The counters were fetched just before and are zero milliseconds old, so a second request shows
  // that a list load ignores their age.
  h.dispatch_only(cmd::RefreshFolders{});
  EXPECT_EQ(h.portal.requests_for("im.counters.get").size(), 2u) << "a list load always asks";
}

// Each period reloads the folder list and the selected folder's first page, but the two are posted
// by different rules: the list every time, the page only when it differs from the last one.
TEST_F(Folders, PeriodicRefreshPostsTheSelectedPageOnlyWhenItChanged) {
  h.dispatch(cmd::ChooseFolder{"chat"});
  h.events();
  h.advance(seconds(30));
  h.sync();
  auto events = h.events();
  EXPECT_EQ(events_of<ev::FoldersLoaded>(events).size(), 1u);
  EXPECT_FALSE(find_event<ev::FolderPageLoaded>(events)) << "an unchanged first page posts nothing";

  h.portal.set_method_reply("im.v2.Folder.Recent.tail", ScriptedReply::result(page_json("chat6", false)));
  h.advance(seconds(30));
  h.sync();
  events = h.events();
  EXPECT_EQ(events_of<ev::FoldersLoaded>(events).size(), 1u);
  auto page = events_of<ev::FolderPageLoaded>(events).at(0);
  // A changed page replaces the shown one, so it is marked neither as a continuation nor as a
  // stored page awaiting its reload.
  EXPECT_EQ(page.page.chats.at(0).dialog_id, "chat6");
  EXPECT_FALSE(page.append || page.loading);

  // When this reload fails nothing is posted for the page, so what was shown stays; an error is
  // posted only for a page the user asked for.
  h.portal.set_method_reply("im.v2.Folder.Recent.tail", ScriptedReply::error("INTERNAL", "сбой"));
  h.advance(seconds(30));
  h.sync();
  events = h.events();
  EXPECT_EQ(events_of<ev::FoldersLoaded>(events).size(), 1u);
  EXPECT_FALSE(find_event<ev::FolderPageLoaded>(events)) << "a failed reload is only logged";
}

}  // namespace
}  // namespace qov::test
