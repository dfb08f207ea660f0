/*
 * Drives folder selection and paging through the app's own update path: step() feeds in user
 * messages, event() feeds in the worker's answers, and the tests then look at the app state and at
 * the recorded commands. Selecting a folder sends ChooseFolder and sets folder_loading, and a page
 * for that same folder ends the loading. The page leaves behind the cursor that the next request
 * must carry. The order of steps matters, since an answer counts only against the folder selected
 * at that moment.
 */
#include <gtest/gtest.h>

#include "app/folders.hpp"
#include "chat_fixture.hpp"

namespace qov {
namespace {

using testing::ChatHarness;
using testing::make_chat;

FolderList folder_list(std::string selected, std::vector<std::string> codes = {"all", "chat", "tasksTask"}) {
  FolderList l;
  for (const std::string& c : codes) l.tabs.push_back(FolderTab{c, c, std::nullopt});
  l.selected = std::move(selected);
  return l;
}

// The defaults describe a last page: no cursor and nothing more to fetch. Tests pass a cursor or
// the flag only where paging matters.
FolderPage page(std::vector<Chat> chats, std::optional<std::string> cursor = {}, bool more = false) {
  return FolderPage{std::move(chats), std::move(cursor), more};
}

TEST(Folders, SelectingAllEmptiesThePageAndStillTellsTheWorker) {
  ChatHarness h;
  // A personal folder is selected beforehand, so the test can see that choosing an ordinary folder
  // clears that other selection.
  h.app->personal_folders.folders.push_back(PersonalFolder{"f1", "Мои", {}});
  h.app->personal_folders.selected = "f1";
  h.step(msg::SelectFolder{"chat"});
  EXPECT_TRUE(h.app->folder_loading);
  EXPECT_FALSE(h.app->personal_folders.selected);
  h.event(ev::FolderPageLoaded{"chat", page({make_chat("chat5")}), std::nullopt, false, false});
  h.step(msg::SelectFolder{"all"});
  EXPECT_TRUE(h.app->folder_chats.empty());
  EXPECT_FALSE(h.app->folder_loading);
  EXPECT_EQ(h.commands->of<cmd::ChooseFolder>(), (std::vector<cmd::ChooseFolder>{{"chat"}, {"all"}}));
}

TEST(Folders, NextPageIsAskedOnlyWithACursorMorePagesAndNothingLoading) {
  ChatHarness h;
  h.step(msg::SelectFolder{"chat"});
  h.step(msg::NextFolderPage{});  // still loading
  // The two parts of the paging condition are broken one at a time: here a cursor without more
  // pages, next more pages without a cursor. Only the third page, with "c2" and the flag set, lets
  // a request out.
  h.event(ev::FolderPageLoaded{"chat", page({make_chat("a", 5)}, std::string("c1"), false), std::nullopt,
                               false, false});
  h.step(msg::NextFolderPage{});  // no more pages
  h.event(ev::FolderPageLoaded{"chat", page({make_chat("a", 5)}, std::nullopt, true), std::nullopt, false,
                               false});
  h.step(msg::NextFolderPage{});  // no cursor
  EXPECT_EQ(h.commands->count<cmd::LoadNextFolderPage>(), 0u);
  h.event(ev::FolderPageLoaded{"chat", page({make_chat("a", 5)}, std::string("c2"), true), std::nullopt,
                               false, false});
  h.step(msg::NextFolderPage{});
  EXPECT_EQ(h.commands->of<cmd::LoadNextFolderPage>(),
            (std::vector<cmd::LoadNextFolderPage>{{"chat", "c2"}}));
  // A next page holding a chat already shown replaces it in place.
  Chat renamed = make_chat("a", 5);
  renamed.title = "новое имя";
  h.event(ev::FolderPageLoaded{"chat", page({make_chat("b", 9), renamed}), std::nullopt, true, false});
  // One chat was shown and two arrive, but "a" is in both, so the list holds 2 and not 3. "b"
  // comes first because its 9 outranks the 5 of "a".
  ASSERT_EQ(h.app->folder_chats.size(), 2u);
  EXPECT_EQ(h.app->folder_chats[0].dialog_id, "b");
  EXPECT_EQ(h.app->folder_chats[1].title, "новое имя");
  EXPECT_FALSE(h.app->folder_loading);
}

TEST(Folders, PagesOfAnotherFolderAndFailuresKeepWhatIsShown) {
  ChatHarness h;
  h.step(msg::SelectFolder{"lines"});
  // "lines" is selected, so a page for "chat" must neither fill the list nor end the wait for the
  // right answer.
  h.event(ev::FolderPageLoaded{"chat", page({make_chat("x")}), std::nullopt, false, false});
  EXPECT_TRUE(h.app->folder_chats.empty());
  EXPECT_TRUE(h.app->folder_loading);
  h.event(ev::FolderPageLoaded{"lines", page({make_chat("s")}, std::string("c"), true), std::nullopt, false,
                               true});
  EXPECT_TRUE(h.app->folder_loading) << "the stored page is shown while the fresh one is awaited";
  h.event(ev::FolderPageLoaded{"lines", page({}), std::string("Нет связи"), false, false});
  EXPECT_EQ(h.app->folder_page_error, "Нет связи");
  EXPECT_FALSE(h.app->folder_loading);
  // The failed answer carried an empty page. The chat and the cursor "c" from the stored page
  // survive it.
  ASSERT_EQ(h.app->folder_chats.size(), 1u);
  EXPECT_EQ(h.app->folder_cursor, "c");
}

TEST(Folders, TheStoredSelectionIsAdoptedOncePerRun) {
  ChatHarness h;
  h.commands->clear();
  h.event(ev::FoldersLoaded{folder_list("tasksTask"), std::nullopt});
  EXPECT_EQ(h.app->selected_folder, "tasksTask");
  EXPECT_TRUE(h.app->folder_loading);
  EXPECT_EQ(h.commands->of<cmd::ChooseFolder>(), std::vector<cmd::ChooseFolder>{{"tasksTask"}});
  h.step(msg::SelectFolder{"chat"});
  h.commands->clear();
  // The same stored selection arrives again, but the user has picked "chat" since, and that choice
  // wins.
  h.event(ev::FoldersLoaded{folder_list("tasksTask"), std::nullopt});
  EXPECT_EQ(h.app->selected_folder, "chat");
  EXPECT_TRUE(h.commands->sent.empty());
  // The selected tab vanished: back to all, without telling the worker.
  h.event(ev::FoldersLoaded{folder_list("all", {"all", "tasksTask"}), std::nullopt});
  EXPECT_EQ(h.app->selected_folder, "all");
  EXPECT_FALSE(h.app->folder_loading);
  EXPECT_TRUE(h.commands->sent.empty());
  // A failed list only writes the error line.
  h.event(ev::FoldersLoaded{std::nullopt, std::string("Нет связи")});
  EXPECT_EQ(h.app->error_line, "Папки: Нет связи");
  EXPECT_EQ(h.app->folder_tabs.size(), 2u);
}

}  // namespace
}  // namespace qov
