/*
 * Checks the new-chat dialog and the actions on the open chat: rename, mute, pin, leave, delete,
 * mark unread and read all. User input goes in through step(), the commands it causes are read
 * back from h.commands, and the worker's answers are played in through event(). An answer counts
 * only while it still fits the state: search results must belong to the current query, and a
 * dialog switch nobody asked for is followed only while a created group is awaited. Tests that
 * index app->chats rely on its order: 15, chat5, chat6.
 */
#include <gtest/gtest.h>

#include "app/chat_actions.hpp"
#include "chat_fixture.hpp"

namespace qov {
namespace {

using testing::ChatHarness;
using testing::make_user;

TEST(NewChat, OneCharacterClearsResultsTwoStartASearch) {
  ChatHarness h;
  h.step(msg::NewChatOpen{});
  h.step(msg::NewChatQueryChanged{"Бо"});
  EXPECT_TRUE(h.app->new_chat_searching);
  // The result repeats the query it answers, and this is the query now in the field, so its users
  // are taken over.
  h.event(ev::UsersFound{"Бо", {make_user(8, "Борис")}, std::nullopt});
  ASSERT_EQ(h.app->new_chat.found.size(), 1u);
  // Cleared here so that the counts below see only what the next two inputs send.
  h.commands->clear();
  h.step(msg::NewChatQueryChanged{"Б"});  // one character, though two bytes
  EXPECT_TRUE(h.app->new_chat.found.empty());
  EXPECT_FALSE(h.app->new_chat_searching);
  EXPECT_EQ(h.commands->count<cmd::SearchUsers>(), 0u);
  h.step(msg::NewChatQueryChanged{"Бор"});
  EXPECT_EQ(h.commands->of<cmd::SearchUsers>(), std::vector<cmd::SearchUsers>{{"Бор"}});
}

TEST(NewChat, ResultsOfAnOlderQueryAreDropped) {
  ChatHarness h;
  h.step(msg::NewChatOpen{});
  h.step(msg::NewChatQueryChanged{"Бо"});
  h.step(msg::NewChatQueryChanged{"Бори"});
  // The field already holds "Бори", so this result is dropped and the search goes on waiting for
  // its own answer.
  h.event(ev::UsersFound{"Бо", {make_user(8, "Борис"), make_user(10, "Богдан")}, std::nullopt});
  EXPECT_TRUE(h.app->new_chat.found.empty());
  EXPECT_TRUE(h.app->new_chat_searching);
  // An answer to the current query ends the search even when it brings an error and no users.
  h.event(ev::UsersFound{"Бори", {}, std::string("Нет связи с порталом")});
  EXPECT_FALSE(h.app->new_chat_searching);
  EXPECT_EQ(h.app->new_chat.error, "Нет связи с порталом");
}

TEST(NewChat, PickingAFoundUserOpensThePersonalDialogNamedByTheId) {
  ChatHarness h;
  h.step(msg::NewChatOpen{});
  h.step(msg::NewChatQueryChanged{"Бо"});
  h.event(ev::UsersFound{"Бо", {make_user(8, "Борис")}, std::nullopt});
  // The id of a personal dialog is the user's id as text, so user 8 opens dialog "8". The found
  // user is also put into app->users, which gives the dialog its name.
  h.step(msg::NewChatPickUser{8});
  EXPECT_FALSE(h.app->new_chat_open);
  EXPECT_EQ(h.app->open_dialog_id, "8");
  EXPECT_EQ(h.app->users.at(8).name, "Борис");
  EXPECT_EQ(h.commands->of<cmd::EnterDialog>().back().dialog_id, "8");
}

TEST(NewChat, APickWithoutARealUserIdOrInLockModeOpensNothing) {
  // Zero and negative ids are refused before anything changes: the new-chat dialog stays open and
  // no EnterDialog is sent.
  for (std::int64_t id : {0, -3}) {
    ChatHarness h;
    h.step(msg::NewChatOpen{});
    h.step(msg::NewChatPickUser{id});
    EXPECT_TRUE(h.app->new_chat_open) << id;
    EXPECT_FALSE(h.app->open_dialog_id) << id;
    EXPECT_EQ(h.commands->count<cmd::EnterDialog>(), 0u) << id;
  }
  ChatHarness h;
  // Here the id is a good one, so it is the lock that keeps the pick from opening a dialog.
  h.app->lock_dialog_mode = true;
  h.step(msg::NewChatOpen{});
  h.step(msg::NewChatPickUser{8});
  EXPECT_TRUE(h.app->new_chat_open);
  EXPECT_FALSE(h.app->open_dialog_id);
}

TEST(NewChat, GroupModeTogglesFoundUsersAndCreatesWithTheTrimmedTitle) {
  ChatHarness h;
  h.step(msg::NewChatOpen{});
  h.step(msg::NewChatGroupMode{});
  h.step(msg::NewChatQueryChanged{"Бо"});
  h.event(ev::UsersFound{"Бо", {make_user(8, "Борис"), make_user(9, "Вера")}, std::nullopt});
  // In group mode a pick toggles the user. 9 goes in, 8 goes in, 9 goes out and comes back at the
  // end, which leaves 8 before 9; the command lists the members in that order.
  h.step(msg::NewChatPickUser{9});
  h.step(msg::NewChatPickUser{8});
  h.step(msg::NewChatPickUser{9});
  h.step(msg::NewChatPickUser{9});
  h.step(msg::NewChatPickUser{42});  // not found: nothing
  ASSERT_EQ(h.app->new_chat.selected.size(), 2u);
  EXPECT_EQ(h.app->new_chat.selected[0].id, 8);
  h.step(msg::NewChatTitleChanged{"  Проект  "});
  h.step(msg::NewChatCreate{});
  EXPECT_EQ(h.commands->of<cmd::CreateChat>(), (std::vector<cmd::CreateChat>{{"Проект", {8, 9}}}));
  EXPECT_FALSE(h.app->new_chat_open);
  EXPECT_EQ(h.app->info_line, "Создание чата...");
}

TEST(NewChat, TheGuiFollowsTheWorkerIntoTheGroupItCreatedAndNoOtherUnaskedSwitch) {
  ChatHarness h;
  h.open_dialog("chat5");
  // The unasked switches below carry this value although the GUI has not moved, so the generation
  // alone does not decide whether they are followed.
  const std::uint64_t before = h.app->dialog_generation.current();
  // A switch the GUI never asked for, with no group being created, changes nothing.
  h.event(ev::DialogSwitched{"chat6", before});
  EXPECT_EQ(h.app->open_dialog_id, "chat5");

  h.step(msg::NewChatOpen{});
  h.step(msg::NewChatGroupMode{});
  h.step(msg::NewChatToggleMember{make_user(8, "Борис")});
  h.step(msg::NewChatTitleChanged{"Проект"});
  h.step(msg::NewChatCreate{});
  h.commands->clear();
  // The result comes before the switch to the new chat, so following that switch must not wipe the
  // text just shown.
  h.event(ev::ChatActionResult{"Чат создан", std::nullopt, true});
  h.event(ev::DialogSwitched{"chat42", before});
  EXPECT_EQ(h.app->open_dialog_id, "chat42");
  EXPECT_EQ(h.app->info_line, "Чат создан") << "the switch keeps the result in sight";
  // Following the worker counts as a real switch: the generation goes up and an EnterDialog for
  // the new chat is sent.
  EXPECT_GT(h.app->dialog_generation.current(), before);
  EXPECT_EQ(h.commands->of<cmd::EnterDialog>().back().dialog_id, "chat42");
  // Only once: a later unasked switch is still ignored.
  h.event(ev::DialogSwitched{"chat6", h.app->dialog_generation.current()});
  EXPECT_EQ(h.app->open_dialog_id, "chat42");
}

TEST(NewChat, AFailedCreationIsNotFollowedLater) {
  ChatHarness h;
  h.open_dialog("chat5");
  h.step(msg::NewChatOpen{});
  h.step(msg::NewChatGroupMode{});
  h.step(msg::NewChatToggleMember{make_user(8, "Борис")});
  h.step(msg::NewChatTitleChanged{"Проект"});
  h.step(msg::NewChatCreate{});
  // The wait begins with NewChatCreate. Without this check the test would also pass if no wait had
  // ever been set.
  ASSERT_TRUE(h.app->awaiting_created_chat);
  h.event(ev::ChatActionResult{"Чат переименован", std::nullopt, true});  // an earlier command's answer
  EXPECT_TRUE(h.app->awaiting_created_chat);
  // The failure ends the wait. If the flag stayed set, the next unasked switch would pull the user
  // out of chat5.
  h.event(ev::ChatActionResult{"Не удалось создать чат: нет прав", std::nullopt, false});
  EXPECT_FALSE(h.app->awaiting_created_chat);
  EXPECT_EQ(h.app->error_line, "Не удалось создать чат: нет прав");
  h.event(ev::DialogSwitched{"chat6", h.app->dialog_generation.current()});
  EXPECT_EQ(h.app->open_dialog_id, "chat5");
}

TEST(NewChat, ABlankTitleOrNoMemberKeepsTheDialogOpenWithTheError) {
  ChatHarness h;
  h.step(msg::NewChatOpen{});
  h.step(msg::NewChatGroupMode{});
  h.step(msg::NewChatToggleMember{make_user(8, "Борис")});
  h.step(msg::NewChatToggleMember{make_user(9, "Вера")});
  // The title holds a no-break space between ordinary ones, so the blank check has to know more
  // than ASCII spaces.
  h.step(msg::NewChatTitleChanged{" \u00a0 "});
  h.step(msg::NewChatCreate{});
  EXPECT_TRUE(h.app->new_chat_open);
  EXPECT_EQ(h.app->new_chat.error, "Укажите название и выберите хотя бы одного сотрудника");
  h.step(msg::NewChatTitleChanged{"Проект"});
  // Toggling both users a second time takes them out again. The title is good now, so the missing
  // members alone cause the refusal.
  h.step(msg::NewChatToggleMember{make_user(8, "Борис")});
  h.step(msg::NewChatToggleMember{make_user(9, "Вера")});
  h.step(msg::NewChatCreate{});
  EXPECT_TRUE(h.app->new_chat_open);
  EXPECT_EQ(h.commands->count<cmd::CreateChat>(), 0u);
}

TEST(ChatPaneActions, RenameIsRefusedForAPersonalDialogAndSendsTheTrimmedTitle) {
  ChatHarness h;
  h.open_dialog("15");
  h.step(msg::RenameStart{});
  EXPECT_EQ(h.app->info_line, "Личный диалог переименовать нельзя");
  EXPECT_FALSE(h.app->rename_text);

  h.open_dialog("chat5");
  // Starting a rename drops an open confirmation, so the question about leaving is gone once the
  // title is being edited.
  h.app->pending_confirmation = confirm::LeaveChat{"chat5"};
  h.step(msg::RenameStart{});
  // The field starts with the chat's present title and not empty.
  EXPECT_EQ(h.app->rename_text, "Команда");
  EXPECT_FALSE(h.app->pending_confirmation);
  h.step(msg::RenameChanged{"  Новая  "});
  h.step(msg::RenameSubmit{});
  EXPECT_FALSE(h.app->rename_text);
  EXPECT_EQ(h.commands->of<cmd::RenameChat>(), (std::vector<cmd::RenameChat>{{"chat5", "Новая"}}));
  h.step(msg::RenameStart{});
  // A title of spaces is empty after trimming, so nothing is sent and the count stays at the one
  // earlier rename.
  h.step(msg::RenameChanged{"   "});
  h.step(msg::RenameSubmit{});
  EXPECT_EQ(h.commands->count<cmd::RenameChat>(), 1u);
}

TEST(ChatPaneActions, MuteAndPinSendTheOppositeOfTheListedState) {
  ChatHarness h;
  // chat5 is listed as muted and not as pinned, so the toggles must send false for mute and true
  // for pin. A command built from a fixed value would fail one of the two.
  h.app->chats[1].muted = true;
  h.open_dialog("chat5");
  // The information panel is open when the toggle comes, and the toggle closes it.
  h.app->chat_info_open = true;
  h.step(msg::ToggleMute{});
  EXPECT_FALSE(h.app->chat_info_open);
  h.step(msg::TogglePinChat{});
  EXPECT_EQ(h.commands->of<cmd::MuteChat>(), (std::vector<cmd::MuteChat>{{"chat5", false}}));
  EXPECT_EQ(h.commands->of<cmd::PinChat>(), (std::vector<cmd::PinChat>{{"chat5", true}}));
}

TEST(ChatPaneActions, LeavingTheOpenChatClosesItDropsLateEventsAndReloadsTheFolderPage) {
  ChatHarness h;
  // With a folder selected, the chat that was left also has to go from that folder's page, which
  // is why the page is asked for again below.
  h.app->selected_folder = "chat";
  h.open_dialog("chat5");
  h.event(ev::MessagesMerged{"chat5", {testing::make_message("chat5", 10, 8, "привет")}, {}});
  // The unsent text must survive the closing of the chat; it is kept in unsent_texts under the
  // dialog id.
  h.type("черновик");
  h.step(msg::AskLeaveChat{});
  EXPECT_EQ(h.app->pending_confirmation, (std::optional<PendingConfirmation>{confirm::LeaveChat{"chat5"}}));
  const std::uint64_t g = h.generation.current();
  h.commands->clear();
  // The result names the open chat, so the chat is closed like on a switch: the generation goes up
  // by one, and the messages and the pending question are cleared.
  h.event(ev::ChatActionResult{"Вы вышли из чата", std::string("chat5"), true});
  EXPECT_EQ(h.generation.current(), g + 1);
  EXPECT_FALSE(h.app->open_dialog_id);
  EXPECT_TRUE(h.app->messages.empty());
  EXPECT_FALSE(h.app->pending_confirmation);
  EXPECT_EQ(h.app->info_line, "Вы вышли из чата");
  EXPECT_EQ(h.app->unsent_texts.at("chat5"), "черновик");
  EXPECT_TRUE(h.app->folder_loading);
  EXPECT_EQ(h.commands->of<cmd::ChooseFolder>(), std::vector<cmd::ChooseFolder>{{"chat"}});
  // Messages already on their way when the chat closed must not fill the emptied pane again.
  h.event(ev::MessagesMerged{"chat5", {testing::make_message("chat5", 11, 8, "поздно")}, {}});
  EXPECT_TRUE(h.app->messages.empty());
}

TEST(ChatPaneActions, ResultsForTheAllTabOrAnotherChatOnlyShowTheirText) {
  ChatHarness h;
  h.open_dialog("chat5");
  h.commands->clear();
  // The result names another chat, so the open one stays, and with no folder selected there is no
  // page to reload.
  h.event(ev::ChatActionResult{"Чат удалён", std::string("chat6"), true});
  EXPECT_EQ(h.app->open_dialog_id, "chat5");
  EXPECT_EQ(h.commands->count<cmd::ChooseFolder>(), 0u);
  // The dialog id in the result closes the chat, not the success flag: a failure that names the
  // open chat closes it too and shows its text as an error.
  h.event(ev::ChatActionResult{"Не удалось удалить: нет связи", std::string("chat5"), false});
  EXPECT_EQ(h.app->error_line, "Не удалось удалить: нет связи");
  EXPECT_FALSE(h.app->open_dialog_id);
}

TEST(ChatPaneActions, AChatOnlyHiddenIsToldAsAFailureAndStillLeavesTheFolderPage) {
  ChatHarness h;
  h.app->selected_folder = "chat";
  h.open_dialog("chat5");
  h.commands->clear();
  // The flag only chooses the error line. Because an id is given, the chat is closed and the
  // folder page is loaded again, just as after a success.
  h.event(ev::ChatActionResult{"Чат скрыт только у вас: нет доступа", std::string("chat5"), false});
  EXPECT_EQ(h.app->error_line, "Чат скрыт только у вас: нет доступа");
  EXPECT_FALSE(h.app->info_line);
  EXPECT_FALSE(h.app->open_dialog_id);
  EXPECT_EQ(h.commands->of<cmd::ChooseFolder>(), std::vector<cmd::ChooseFolder>{{"chat"}});
  h.commands->clear();
  // A result without an id says that no chat has gone from the list, so the page is left alone.
  h.event(ev::ChatActionResult{"Не удалось удалить: нет связи", std::nullopt, false});
  EXPECT_EQ(h.commands->count<cmd::ChooseFolder>(), 0u) << "a chat still listed keeps the page";
}

TEST(ChatPaneActions, MarkingTheOpenChatUnreadClosesIt) {
  ChatHarness h;
  h.open_dialog("chat5");
  h.step(msg::MarkUnread{});
  EXPECT_EQ(h.commands->of<cmd::SetUnreadMark>(), std::vector<cmd::SetUnreadMark>{{"chat5"}});
  // Closing the chat matters here, since a chat left open would soon count as read again.
  h.event(ev::MarkedUnread{"chat5", std::nullopt, true});
  EXPECT_FALSE(h.app->open_dialog_id);
  EXPECT_EQ(h.app->info_line, "Чат помечен непрочитанным");
  // With no error text from the worker the line simply ends after the colon.
  h.event(ev::MarkedUnread{"chat6", std::nullopt, false});
  EXPECT_EQ(h.app->error_line, "Не удалось пометить непрочитанным: ");
}

TEST(ChatPaneActions, ReadAllAsksFirstAndShowsProgressAndTheOutcome) {
  ChatHarness h;
  h.step(msg::ReadAllPressed{});
  EXPECT_EQ(h.app->info_line, "Непрочитанных чатов нет");
  EXPECT_FALSE(h.app->pending_confirmation);
  // A chat counts as unread through its number or through the mark alone. chat5 has neither, so
  // the candidates are 15 and chat6, in list order.
  h.app->chats[0].unread = 2;
  h.app->chats[2].unread_marked = true;
  h.step(msg::ReadAllPressed{});
  EXPECT_EQ(h.app->read_all_candidates, (std::vector<std::string>{"15", "chat6"}));
  EXPECT_EQ(h.app->pending_confirmation, (std::optional<PendingConfirmation>{confirm::ReadAll{}}));
  // A progress report is enough to set the running state; the text takes both numbers from the
  // event.
  h.event(ev::ReadAllProgress{1, 2});
  EXPECT_EQ(h.app->info_line, "Прочитать всё: 1 из 2...");
  EXPECT_TRUE(h.app->read_all.running);
  // The counts 1 and 2 are added in brackets after the worker's own text, so they appear twice
  // here. The end also clears the candidates, and the false flag sends the line to the errors.
  h.event(ev::ReadAllFinished{"Прочитать всё прервано: прочитано 1 из 2", 1, 2, false});
  EXPECT_FALSE(h.app->read_all.running);
  EXPECT_TRUE(h.app->read_all_candidates.empty());
  EXPECT_EQ(h.app->error_line, "Прочитать всё прервано: прочитано 1 из 2 (прочитано 1 из 2)");
}

TEST(ChatPaneActions, LockModeRefusesEveryActionThatLeavesOrWidensTheDialog) {
  // One refused action together with the exact error line it must leave.
  struct Case {
    UiMessage message;
    const char* text;
  };
  const std::vector<Case> cases = {
      {msg::AskLeaveChat{}, "Режим --lock-dialog: выход из чата недоступен"},
      {msg::AskDeleteChat{}, "Режим --lock-dialog: удаление чата недоступно"},
      {msg::MarkUnread{}, "Режим --lock-dialog: пометка «непрочитано» недоступна"},
      {msg::ReadAllPressed{}, "Массовые действия запрещены в режиме --lock-dialog"},
  };
  for (const Case& c : cases) {
    ChatHarness h;
    // Gives read-all a chat to work on, so the lock causes the refusal and not an empty list.
    h.app->chats[0].unread = 1;
    h.open_dialog("chat5");
    h.app->lock_dialog_mode = true;
    // Opening the dialog sends commands of its own; after this, anything in `sent` comes from the
    // refused action.
    h.commands->clear();
    h.step(c.message);
    EXPECT_EQ(h.app->error_line, c.text);
    EXPECT_FALSE(h.app->pending_confirmation) << c.text;
    EXPECT_TRUE(h.commands->sent.empty()) << c.text;
    EXPECT_EQ(h.app->open_dialog_id, "chat5");
  }
  // Creating a group is refused only at the last step: the dialog opens and takes members and a
  // title as usual. The text goes to new_chat.error, inside the dialog, and not to the error line.
  ChatHarness h;
  h.app->lock_dialog_mode = true;
  h.step(msg::NewChatOpen{});
  h.step(msg::NewChatGroupMode{});
  h.step(msg::NewChatToggleMember{make_user(8, "Борис")});
  h.step(msg::NewChatTitleChanged{"Проект"});
  h.step(msg::NewChatCreate{});
  EXPECT_EQ(h.app->new_chat.error, "Режим --lock-dialog: создание чатов недоступно");
  EXPECT_EQ(h.commands->count<cmd::CreateChat>(), 0u);
}

}  // namespace
}  // namespace qov
