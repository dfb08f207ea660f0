/*
 * Checks which actions of the personal folder panel become a request to the worker, and how the
 * worker's loaded and saved events change the folder state. An accepted change sends one
 * PersonalFoldersOp and marks the state as in flight until PersonalFoldersSaved answers with the
 * new list or an error. Actions and events carry a session id and user id, and picker clicks also
 * carry a query version, so that stale ones can be dropped.
 */
#include <gtest/gtest.h>

#include "actions_fixture.hpp"
#include "app/personal_folders.hpp"

namespace qov {
namespace {

using testing::ActionsHarness;

PersonalFolder folder(std::string id, std::string name, std::vector<std::string> dialogs = {}) {
  return PersonalFolder{std::move(id), std::move(name), std::move(dialogs)};
}

struct FolderHarness : ActionsHarness {
  FolderHarness() {
    event(ev::PersonalFoldersLoaded{std::vector<PersonalFolder>{folder("f1", "Работа"), folder("f2", "Дом")},
                                    "s-1", 7});
    act(pf_action::TogglePanel{});
    act(pf_action::SelectFolder{"f1"});
    // Leaves f1 selected and the panel open, with no setup commands in the list, so requests()
    // holds only what the test itself causes.
    commands->clear();
  }
  void act(PersonalFolderAction a) { step(msg::PersonalFolders{std::move(a), "s-1", 7}); }
  std::vector<PersonalFoldersRequest> requests() const {
    std::vector<PersonalFoldersRequest> out;
    for (const cmd::PersonalFoldersOp& op : commands->of<cmd::PersonalFoldersOp>()) out.push_back(op.request);
    return out;
  }
  // std::get throws if the editor is in another state, so call this only after OpenPicker.
  const pf_editor::Picker& picker() const {
    return std::get<pf_editor::Picker>(app->personal_folders.editor);
  }
  void saved(std::vector<PersonalFolder> folders) {
    event(ev::PersonalFoldersSaved{std::move(folders), "s-1", 7});
  }
};

TEST(PersonalFolders, ASecondPickerClickWhileTheFirstIsSavedIsIgnored) {
  FolderHarness h;
  h.act(pf_action::OpenPicker{"f1"});
  // Both clicks use this same version, so the second is refused because a save is in flight and
  // not because it is stale.
  const std::string version = h.picker().query_version;
  h.act(pf_action::SetMembership{"f1", "chat9", true, true, version});
  h.act(pf_action::SetMembership{"f1", "2", true, true, version});
  ASSERT_EQ(h.requests().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<PersonalFolderSetMember>(h.requests()[0]));
  EXPECT_EQ(std::get<PersonalFolderSetMember>(h.requests()[0]).dialog_id, "chat9");
  EXPECT_TRUE(h.app->personal_folders.in_flight);
}

TEST(PersonalFolders, AClickComputedBeforeTheQueryChangedIsIgnored) {
  FolderHarness h;
  h.act(pf_action::OpenPicker{"f1"});
  // Taken as a copy; a reference into the picker could follow the change made by the next action.
  const std::string old_version = h.picker().query_version;
  h.act(pf_action::PickerQueryChanged{"проект", h.picker().picker_token});
  h.act(pf_action::SetMembership{"f1", "chat3", true, true, old_version});
  EXPECT_TRUE(h.requests().empty());
  // This version is current, yet the click is still refused, because the row must also match the
  // new query. chat3 does match, so the last click goes through.
  h.act(pf_action::SetMembership{"f1", "chat9", true, true, h.picker().query_version});
  EXPECT_TRUE(h.requests().empty()) << "the query no longer shows chat9";
  h.act(pf_action::SetMembership{"f1", "chat3", true, true, h.picker().query_version});
  EXPECT_EQ(h.requests().size(), 1u);
}

TEST(PersonalFolders, AMembershipThatChangesNothingSendsNothing) {
  FolderHarness h;
  h.saved({folder("f1", "Работа", {"chat3"}), folder("f2", "Дом")});            // not in flight: dropped
  h.event(ev::PersonalFoldersLoaded{std::vector<PersonalFolder>{}, "s-1", 7});  // not awaited any more
  EXPECT_EQ(h.app->personal_folders.folders.size(), 2u);
  // The dropped save never gave f1 its chat3, so there is nothing to remove. No picker is open
  // here and the version is empty, yet the addition below is still sent.
  h.act(pf_action::SetMembership{"f1", "chat3", false, false, ""});
  EXPECT_TRUE(h.requests().empty()) << "removing a chat the folder does not hold";
  h.act(pf_action::SetMembership{"f1", "chat3", true, false, ""});
  EXPECT_EQ(h.requests().size(), 1u) << "adding the open chat";
}

TEST(PersonalFolders, ARefusedNameKeepsTheEditorWithTheTypedText) {
  FolderHarness h;
  h.act(pf_action::StartRename{});
  // Differs from the name of f2 only in case. The request goes out all the same, and the refusal
  // comes from the worker's answer.
  h.act(pf_action::NameChanged{"дом"});
  h.act(pf_action::SubmitName{});
  ASSERT_EQ(h.requests().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<PersonalFolderRename>(h.requests()[0]));
  h.event(
      ev::PersonalFoldersSaved{std::unexpected(std::string("Папка с таким названием уже есть")), "s-1", 7});
  EXPECT_EQ(h.app->personal_folders.notice, "Папка с таким названием уже есть");
  EXPECT_EQ(h.app->personal_folders.editor, PersonalFolderEditor(pf_editor::Naming{"дом", true}));
  EXPECT_FALSE(h.app->personal_folders.in_flight);
}

TEST(PersonalFolders, DeletingTheSelectedFolderClearsTheSelectionAndTheChatCount) {
  FolderHarness h;
  h.app->visible_chat_count = 600;
  h.act(pf_action::AskDelete{});
  h.act(pf_action::ConfirmDelete{"f1"});
  ASSERT_EQ(h.requests().size(), 1u);
  // The answer is the whole remaining list; f1 is missing from it, which ends the selection and
  // brings the count from 600 back to 200.
  h.saved({folder("f2", "Дом")});
  EXPECT_FALSE(h.app->personal_folders.selected);
  EXPECT_EQ(h.app->visible_chat_count, 200u);
  EXPECT_EQ(selected_personal_folder(*h.app), nullptr);
}

TEST(PersonalFolders, MoveUpOnTheFirstSendsNothingAndAnotherSessionIsDropped) {
  FolderHarness h;
  // f1 is at position 0, so there is no place above it.
  h.act(pf_action::MoveUp{});
  EXPECT_TRUE(h.requests().empty());
  h.step(msg::PersonalFolders{pf_action::MoveDown{}, "s-0", 7});
  EXPECT_TRUE(h.requests().empty()) << "an action of another session";
  // The same action that was dropped for session s-0 now passes. Positions count from zero, so f1
  // goes from 0 to 1.
  h.act(pf_action::MoveDown{});
  ASSERT_EQ(h.requests().size(), 1u);
  EXPECT_EQ(std::get<PersonalFolderMove>(h.requests()[0]).position, 1u);
}

TEST(PersonalFolders, AGoneWorkerShowsTheCacheNotice) {
  FolderHarness h;
  // The request cannot be delivered, so no answer will come to end it. Were in_flight left set,
  // later changes would be ignored as in the picker test.
  h.commands->fail = true;
  h.act(pf_action::Reload{});
  EXPECT_EQ(h.app->personal_folders.notice, "Нет связи с локальным кэшем");
  EXPECT_TRUE(h.app->personal_folders.panel_open);
  EXPECT_FALSE(h.app->personal_folders.in_flight);
}

TEST(ChatPickerRules, MatchesTitleOrDialogIdAndNeverABlankId) {
  Chat c = testing::make_chat("chat42");
  c.title = "Отдел ПРОДАЖ";
  EXPECT_TRUE(chat_matches_query(c, ""));
  // Matching ignores case for Cyrillic too, and t42 below is found in the middle of chat42.
  EXPECT_TRUE(chat_matches_query(c, "продаж"));
  EXPECT_TRUE(chat_matches_query(c, "t42"));
  EXPECT_FALSE(chat_matches_query(c, "склад"));
  c.dialog_id = " ";
  // The empty query matched this chat above; the blank id alone now rules it out.
  EXPECT_FALSE(chat_matches_query(c, ""));
  const std::vector<std::string> ids = {"chat1", "2"};
  EXPECT_TRUE(contains_string("2", ids));
  // Whole strings are compared, so a mere prefix of chat1 is no match.
  EXPECT_FALSE(contains_string("chat", ids));
}

}  // namespace
}  // namespace qov
