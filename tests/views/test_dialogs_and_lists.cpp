// The forward dialog, the personal-folder section with its chat picker, and the attachment queue.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "panel_test_util.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {
namespace {

using namespace test;

// The unnamed namespace keeps this helper local to the file, so the function of the same name in
// the pane tests does not clash with it when both are linked together.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

App forward_app() {
  App app = group_chat_app();
  // Setting source_message is what opens the dialog, as the placement test at the end shows by
  // resetting it. Message 11 is the user's own one in the fixture.
  app.forward.source_message = 11;
  return app;
}

// ---- forward dialog ----

TEST(ForwardDialog, before_a_search_the_recent_chats_follow_directly) {
  App app = forward_app();
  View v = forward_dialog_view(app);
  // Only the list node is read, so the heading being first proves that no employee block or note
  // stands before the recent chats when no search has been made.
  const Strings t = q::texts(sub(q::find_by_id(v.node(), "forward-list")));
  EXPECT_EQ(t, (Strings{"Недавние чаты", "Мария Кузнецова (id 5)", "Проект Альфа (id chat7)",
                        "Борис Петров (id 9)"}));
  EXPECT_TRUE(has_text(v, "Переслать сообщение #11"));
  EXPECT_EQ(emitted<msg::ForwardPickRecipient>(v, "Проект Альфа (id chat7)").dialog_id, "chat7");
  (void)emitted<msg::ForwardClose>(v, "Отмена");
  auto filter = q::find_input(v, "Фильтр по чатам");
  ASSERT_TRUE(filter);
  EXPECT_EQ(std::get<msg::ForwardFilterChanged>(*filter->type("аль")).text, "аль");
}

TEST(ForwardDialog, employee_block_states_and_the_pending_search) {
  App app = forward_app();
  app.forward.searched_query = "Мар";
  // Neither person is worth listing: 5 already stands among the recent chats, and 1 is the user of
  // the current session. The search therefore counts as finished with nobody else found. Galina,
  // 42, is in neither group and makes the block appear.
  app.forward.found_users = {User{5, "Мария Кузнецова", "", "", "", ""}, User{1, "Анна", "", "", "", ""}};
  View dup = forward_dialog_view(app);
  EXPECT_TRUE(has_text(dup, "Других сотрудников не найдено"));
  app.forward.found_users.push_back(User{42, "Галина", "", "", "", ""});
  View found = forward_dialog_view(app);
  EXPECT_TRUE(has_text(found, "Сотрудники"));
  EXPECT_EQ(emitted<msg::ForwardPickRecipient>(found, "Галина (id 42)").dialog_id, "42");
  // A pending search disables the button but leaves the field's submit message in place, so Enter
  // still sends ForwardSearch and whoever handles it has to expect that while a search runs.
  app.forward.pending_search = PendingForwardSearch{"chat7", "Гал", 1, 1, 0};
  View pending = forward_dialog_view(app);
  EXPECT_TRUE(has_text(pending, "Поиск…"));
  EXPECT_FALSE(enabled(pending, "Найти"));
  auto search = q::find_input(pending, "Имя сотрудника (от 2 символов)");
  ASSERT_TRUE(search);
  EXPECT_TRUE(search->submit && std::holds_alternative<msg::ForwardSearch>(*search->submit));
  app.forward.pending_search.reset();
  app.forward.search_error = "нет связи";
  EXPECT_TRUE(has_text(forward_dialog_view(app), "нет связи"));
  app.forward.recipient_filter = "нет такого";
  EXPECT_TRUE(has_text(forward_dialog_view(app), "Ничего не найдено"));
}

TEST(ForwardDialog, long_titles_are_cut_before_the_id_and_the_confirmed_recipient_replaces_the_lists) {
  App app = forward_app();
  // Only the title is cut, to 59 letters plus the ellipsis. The id is added afterwards, so chats
  // whose long titles begin alike can still be told apart.
  app.chats[1].title = repeat("т", 70);
  EXPECT_TRUE(has_button(forward_dialog_view(app), repeat("т", 59) + "… (id chat7)"));
  app.forward.recipient = ForwardCandidate{"42", "Галина", true};
  View v = forward_dialog_view(app);
  EXPECT_TRUE(has_text(v, "Получатель (сотрудник): Галина · id 42"));
  EXPECT_FALSE(q::find_input(v, "Фильтр по чатам"));
  (void)emitted<msg::ForwardBack>(v, "Назад");
  (void)emitted<msg::ForwardSend>(v, "Переслать");
  // The full list of texts shows what sending takes away: "Назад" and "Переслать" are gone and the
  // progress text stands in their place. "Отмена" stays visible but disabled, and an error from
  // before is still shown above the recipient.
  app.forward.sending = true;
  app.forward.forward_error = "сбой";
  View sending = forward_dialog_view(app);
  EXPECT_EQ(q::texts(sending), (Strings{"Переслать сообщение #11", "Отмена", "сбой",
                                        "Получатель (сотрудник): Галина · id 42", "Пересылаем…"}));
  EXPECT_FALSE(enabled(sending, "Отмена"));
}

// ---- personal folders ----

App folders_app() {
  App app = group_chat_app();
  // The stamp's user must be the session's user, 1, or the section is not shown at all. Folder "a"
  // holds the fixture's open chat, "b" and "c" are empty, and their order matters to the move
  // buttons tested below.
  app.personal_folders.stamp = PersonalFolderStamp{"f-uuid", 1};
  app.personal_folders.folders = {PersonalFolder{"a", "Работа", {"chat7"}}, PersonalFolder{"b", "Семья", {}},
                                  PersonalFolder{"c", "Прочее", {}}};
  return app;
}

TEST(PersonalFolders, menu_button_names_the_selection_and_every_message_carries_the_session) {
  App app = folders_app();
  View closed = *personal_folder_section_view(app);
  EXPECT_EQ(button_labels(closed), (Strings{"Локальные папки"}));
  const auto toggle = emitted<msg::PersonalFolders>(closed, "Локальные папки");
  EXPECT_TRUE(std::holds_alternative<pf_action::TogglePanel>(toggle.action));
  EXPECT_EQ(toggle.session_uuid, "f-uuid");
  EXPECT_EQ(toggle.user_id, 1);
  // The folder's name alone is cut, to 21 letters plus the ellipsis, 22 characters. The "Локально:
  // " prefix does not count.
  app.personal_folders.folders[0].name = repeat("п", 30);
  app.personal_folders.selected = "a";
  View sel = *personal_folder_section_view(app);
  EXPECT_TRUE(has_button(sel, "Локально: " + repeat("п", 21) + "…"));
  EXPECT_TRUE(
      std::holds_alternative<pf_action::ShowAll>(emitted<msg::PersonalFolders>(sel, "Сбросить").action));
  // Another session's folders, or the locked mode: no section.
  app.personal_folders.stamp->user_id = 2;
  EXPECT_FALSE(personal_folder_section_view(app));
  // The user is put back first, so that the locked mode alone has to hide the section in the next
  // check.
  app.personal_folders.stamp->user_id = 1;
  app.lock_dialog_mode = true;
  EXPECT_FALSE(personal_folder_section_view(app));
}

TEST(PersonalFolders, move_buttons_follow_the_place_of_the_selected_folder) {
  App app = folders_app();
  app.personal_folders.panel_open = true;
  // The helper changes the app that it captures by reference: the folder asked for last stays
  // selected after the call.
  auto labels_for = [&](const char* id) {
    app.personal_folders.selected = id;
    return button_labels(*personal_folder_section_view(app));
  };
  auto has = [](const Strings& l, const char* s) { return std::find(l.begin(), l.end(), s) != l.end(); };
  const Strings first = labels_for("a");
  EXPECT_FALSE(has(first, "↑"));
  EXPECT_TRUE(has(first, "↓"));
  EXPECT_TRUE(has(first, "Убрать открытый чат"));
  const Strings last = labels_for("c");
  EXPECT_TRUE(has(last, "↑"));
  EXPECT_FALSE(has(last, "↓"));
  EXPECT_TRUE(has(last, "Добавить открытый чат"));
  // Folder "c" is still selected from the last labels_for call, which is why the message below
  // names it. It does not hold the open chat, so the button adds and does not remove.
  View v = *personal_folder_section_view(app);
  const auto add =
      std::get<pf_action::SetMembership>(emitted<msg::PersonalFolders>(v, "Добавить открытый чат").action);
  EXPECT_EQ(add.folder_id, "c");
  EXPECT_EQ(add.dialog_id, "chat7");
  EXPECT_TRUE(add.include);
  EXPECT_FALSE(add.from_picker);
  // With one folder left it is first and last at once, so both arrows must go. The selection has
  // to move to "a", because "c" no longer exists, and without an open dialog there is nothing to
  // add either.
  app.personal_folders.folders.resize(1);
  app.personal_folders.selected = "a";
  app.open_dialog_id.reset();
  const Strings only = button_labels(*personal_folder_section_view(app));
  EXPECT_FALSE(has(only, "↑"));
  EXPECT_FALSE(has(only, "↓"));
  EXPECT_FALSE(has(only, "Добавить открытый чат"));
  app.personal_folders.in_flight = true;
  View saving = *personal_folder_section_view(app);
  EXPECT_TRUE(has_text(saving, "Сохранение…"));
  EXPECT_EQ(button_labels(saving).size(), 2u);  // the menu button and "Сбросить" only
}

TEST(PersonalFolders, picker_lists_matches_by_title_or_id_with_the_filter_token) {
  App app = folders_app();
  // This chat's id is two spaces. The picker must leave such a chat out, even though the empty
  // query below matches everything else.
  app.chats.push_back(make_chat("  ", "Пустой id", "chat"));
  app.personal_folders.panel_open = true;
  app.personal_folders.selected = "a";
  // The two marks travel by different routes: the version comes back with a membership change and
  // the token with a change of the query, so neither can stand in for the other.
  app.personal_folders.editor = pf_editor::Picker{"", "pick-1", "ver-1"};
  View all = *personal_folder_section_view(app);
  EXPECT_FALSE(has_text(all, "Пустой id ·   "));
  // Folder "a" holds chat7 alone, so that chat's row is the one that offers removal while the
  // others offer adding. from_picker is true here and false for the button outside the picker.
  const auto remove = std::get<pf_action::SetMembership>(emitted<msg::PersonalFolders>(all, "Убрать").action);
  EXPECT_EQ(remove.dialog_id, "chat7");
  EXPECT_FALSE(remove.include);
  EXPECT_TRUE(remove.from_picker);
  EXPECT_EQ(remove.query_version, "ver-1");
  EXPECT_TRUE(has_button(all, "Добавить"));
  auto input = q::find_input(all, "Название или ID чата");
  ASSERT_TRUE(input);
  const auto typed =
      std::get<pf_action::PickerQueryChanged>(std::get<msg::PersonalFolders>(*input->type("x")).action);
  EXPECT_EQ(typed.picker_token, "pick-1");
  // The query is trimmed and compared without regard to case, and it matches the id: " CHAT "
  // finds chat7, whose title "Проект Альфа" does not contain it.
  app.personal_folders.editor = pf_editor::Picker{" CHAT ", "pick-1", "ver-2"};
  View by_id = *personal_folder_section_view(app);
  EXPECT_TRUE(has_text(by_id, "Проект Альфа · chat7"));
  EXPECT_FALSE(has_text(by_id, "Борис Петров · 9"));
  app.personal_folders.editor = pf_editor::Picker{"zzz", "pick-1", "ver-3"};
  EXPECT_TRUE(has_text(*personal_folder_section_view(app), "Чаты не найдены"));
}

TEST(PersonalFolders, naming_delete_question_and_the_notice_above_the_mode) {
  App app = folders_app();
  app.personal_folders.panel_open = true;
  app.personal_folders.selected = "b";
  app.personal_folders.editor = pf_editor::Naming{"Дом", true};
  app.personal_folders.notice = "Папка с таким названием уже есть";
  View naming = *personal_folder_section_view(app);
  const Strings t = q::texts(naming);
  // The first two texts are the menu button and "Сбросить", which stay above the panel while a
  // folder is selected. Skipping them leaves the notice with its refresh button, which must come
  // before the naming controls.
  EXPECT_EQ(Strings(t.begin() + 2, t.end()),
            (Strings{"Папка с таким названием уже есть", "Обновить", "Переименовать", "Отмена"}));
  auto input = q::find_input(naming, "Название папки");
  ASSERT_TRUE(input);
  EXPECT_EQ(input->value, "Дом");
  EXPECT_TRUE(
      std::holds_alternative<pf_action::SubmitName>(std::get<msg::PersonalFolders>(*input->submit).action));
  EXPECT_EQ(std::get<pf_action::NameChanged>(std::get<msg::PersonalFolders>(*input->type("Д")).action).text,
            "Д");
  app.personal_folders.notice.reset();
  // The editor state and the action share a name but are different types. The folder id has to
  // pass from the state into the message, so the question and the deletion concern the same
  // folder.
  app.personal_folders.editor = pf_editor::ConfirmDelete{"b"};
  View del = *personal_folder_section_view(app);
  EXPECT_TRUE(has_text(del, "Удалить только папку? Чаты останутся."));
  EXPECT_EQ(std::get<pf_action::ConfirmDelete>(emitted<msg::PersonalFolders>(del, "Удалить папку").action)
                .folder_id,
            "b");
}

// ---- attachment queue ----

AttachmentEntry entry(std::uint64_t id, std::string name, std::uint64_t size,
                      AttachmentEntryState state = {}) {
  AttachmentEntry e;
  e.file.name = std::move(name);
  e.file.size = size;
  e.entry_id = id;
  e.state = std::move(state);
  return e;
}

TEST(AttachmentQueue, sending_entry_hides_remove_and_send_and_renames_the_cancel) {
  App app = group_chat_app();
  EXPECT_FALSE(attachment_queue_view(app));
  // One entry being sent is enough to take "Отправить" and every "Убрать" away, even from the
  // waiting and failed ones. Cancelling can then reach only the others, hence the changed label.
  app.attachments.entries = {entry(1, "a.pdf", 2048, attachment::Sending{7}), entry(2, "b.png", 10),
                             entry(3, "c.txt", 1'048'576, attachment::Failed{"слишком большой"})};
  View v = *attachment_queue_view(app);
  EXPECT_EQ(button_labels(v), (Strings{"Отменить остальные"}));
  EXPECT_TRUE(has_text(v, "Кому: Проект Альфа (chat7)"));
  EXPECT_TRUE(has_text(v, "Отправка…"));
  EXPECT_TRUE(has_text(v, "слишком большой"));
  EXPECT_TRUE(has_text(v, "1.0 МБ"));
  // Only the entry being sent remains, so there are no others to cancel and that button goes as
  // well.
  app.attachments.entries.resize(1);
  EXPECT_TRUE(button_labels(*attachment_queue_view(app)).empty());
}

TEST(AttachmentQueue, queued_files_offer_send_with_the_batch_and_remove_per_entry) {
  App app = group_chat_app();
  app.attachments.entries = {entry(4, "a.pdf", 2048), entry(5, "b.png", 10)};
  // The counter must come back unchanged in the Send message, which ties the click to the state of
  // the queue that was on the screen.
  app.attachments.counter = 17;
  View v = *attachment_queue_view(app);
  EXPECT_EQ(button_labels(v), (Strings{"Отправить файлы (2)", "Отмена", "Убрать", "Убрать"}));
  EXPECT_EQ(std::get<att_action::Send>(emitted<msg::Attachments>(v, "Отправить файлы (2)").action).counter,
            17u);
  EXPECT_TRUE(std::holds_alternative<att_action::CancelRest>(emitted<msg::Attachments>(v, "Отмена").action));
  // Both remove buttons have the same label, so this one is taken by its place: index 2 follows
  // send and cancel and belongs to the first entry, id 4.
  EXPECT_EQ(
      std::get<att_action::Remove>(std::get<msg::Attachments>(*q::buttons(v)[2].message).action).entry_id,
      4u);
  app.lock_dialog_mode = true;
  View locked = *attachment_queue_view(app);
  EXPECT_FALSE(has_button(locked, "Отправить файлы (2)"));
  EXPECT_TRUE(has_text(locked, "a.pdf"));
}

TEST(AttachmentQueue, picking_and_a_lone_batch_error) {
  App app = group_chat_app();
  // A file choice still under way holds back the send button although one entry is already
  // waiting. Cancelling stays possible.
  app.attachments.picks_in_flight = {3};
  app.attachments.entries = {entry(4, "a.pdf", 2048)};
  View picking = *attachment_queue_view(app);
  EXPECT_TRUE(has_text(picking, "Выбор файлов…"));
  EXPECT_TRUE(has_button(picking, "Отмена"));
  EXPECT_FALSE(has_button(picking, "Отправить файлы (1)"));
  // The whole state is reset, the pending choice included, so the status text alone has to keep
  // the panel visible.
  app.attachments = {};
  app.attachments.status = "Не удалось отправить файлы";
  // No title can be found for dialog 77 here, so the line keeps an empty title between its two
  // spaces and still names the id.
  app.folder_chats = {};
  app.open_dialog_id = "77";
  View err = *attachment_queue_view(app);
  EXPECT_EQ(q::texts(err), (Strings{"Кому:  (77)", "Отмена", "Не удалось отправить файлы"}));
  const ui::Node* list = q::find_by_id(err.node(), "attachment-queue-list");
  EXPECT_EQ(list, nullptr);
  app.attachments.entries = {entry(1, "x", 1)};
  const View with_entry = *attachment_queue_view(app);  // the found node points into it
  const ui::Node* shown = q::find_by_id(with_entry.node(), "attachment-queue-list");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->max_height, 105.0f);
}

}  // namespace
}  // namespace qov::views

namespace qov::views {
namespace {

using namespace test;

TEST(Placement, overlays_replace_the_pane_first_match_wins_and_panels_land_in_their_hosts) {
  // All three overlays are switched on and then closed from the strongest down: new chat, forward,
  // chat information. Each check therefore also proves that the winner hides those below it.
  App app = group_chat_app();
  app.new_chat_open = true;
  app.forward.source_message = 11;
  app.chat_info_open = true;
  // The view is a temporary, so the found pointer is only tested for null within this expression
  // and is not kept. Further down the pane is stored first because it is searched twice.
  EXPECT_TRUE(q::find_by_id(chat_pane_view(app).node(), "new-chat-dialog"));
  app.new_chat_open = false;
  EXPECT_TRUE(q::find_by_id(chat_pane_view(app).node(), "forward-dialog"));
  app.forward.source_message.reset();
  EXPECT_TRUE(q::find_by_id(chat_pane_view(app).node(), "chat-info-panel"));
  app.chat_info_open = false;
  app.pins_open = true;
  app.error_line = "ошибка";
  View pane = chat_pane_view(app);
  EXPECT_TRUE(q::find_by_id(pane.node(), "pins-panel"));
  EXPECT_TRUE(q::find_by_id(pane.node(), "error-line"));
  app.personal_folders.stamp = PersonalFolderStamp{"f", 1};
  EXPECT_TRUE(has_button(sidebar_view(app), "Локальные папки"));
}

TEST(Placement, lock_mode_keeps_every_chat_action_of_the_information_panel) {
  App app = group_chat_app();
  app.chat_info_open = true;
  // The labels are taken before the lock and compared with those after it. The literal list at the
  // end is needed as well, since two equally incomplete panels would pass the first comparison.
  const Strings open = button_labels(chat_info_panel_view(app));
  app.lock_dialog_mode = true;
  EXPECT_EQ(button_labels(chat_info_panel_view(app)), open);
  EXPECT_EQ(open, (Strings{"К чату", "Переименовать", "Без звука", "Закрепить", "Отметить непрочитанным",
                           "Выйти", "Удалить чат для всех"}));
}

}  // namespace
}  // namespace qov::views
