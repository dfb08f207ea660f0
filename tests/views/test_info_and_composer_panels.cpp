// The chat information panel with its members view and description editor, and the panels above the
// composer: the recorder and the mention popup.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.hpp"
#include "panel_test_util.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {
namespace {

using namespace test;

// Searches depth first, the node itself before its children, and compares whole styles, so a card
// matches when its avatar sits at whatever depth inside it.
bool has_style(const ui::Node& n, const ui::ContainerStyle& style) {
  if (n.style == style) return true;
  for (const ui::Node& c : n.children) {
    if (has_style(c, style)) return true;
  }
  return false;
}

// n counts copies of s, not bytes: 61 copies of a Cyrillic letter are 61 characters but 122 bytes
// in UTF-8, which matters for the tests of cut names.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Anna (1) owns the writable group "chat7"; Maria (2) and Boris (3) are members; the list is loaded.
App info_app() {
  App app = group_chat_app();
  app.chat_info_open = true;
  ChatInfo info = test::group_chat_info(3);
  info.can_post = true;
  info.read_only = false;
  // Adding is open to members while removing and editing the description are left to the owner; a
  // test of refused adding must therefore raise manageUsersAdd as well as lower the role.
  info.permissions = {{"manageUsersAdd", "member"}, {"manageUsersDelete", "owner"}, {"manageUi", "owner"}};
  app.chat_info = info;
  // The three members differ on purpose: member 2 has an invalid colour and a position, member 3
  // has a role code outside the known ones, is hidden and has a position of spaces alone.
  app.members = {ChatMember{1, "Анна Смирнова", "owner", false, "", "#2E9E6B", ""},
                 ChatMember{2, "Мария Кузнецова", "member", false, "", "abc", "Аналитик"},
                 ChatMember{3, "Борис Петров", "Manager", true, "", "", "  "}};
  // Both flags are needed for managing members: with complete cleared, members_view shows a
  // refusal instead, and with loaded cleared the description editor reports unconfirmed
  // information.
  app.member_editor.loaded = true;
  app.member_editor.complete = true;
  return app;
}

// ---- chat information panel ----

TEST(ChatInfoPanel, information_block_summary_counters_and_member_cards) {
  App app = info_app();
  app.chat_info->description = "  Планы на квартал  ";
  app.chat_info->archived = true;
  app.chat_info->pinned = true;
  View v = chat_info_panel_view(app);
  EXPECT_TRUE(has_text(v, "О чате chat7"));
  (void)emitted<msg::CloseChatInfo>(v, "К чату");
  EXPECT_TRUE(has_text(v, "чат · владелец: Анна Смирнова (1) · вы: владелец"));
  // The outer spaces of the description are kept on screen, not trimmed.
  EXPECT_TRUE(has_text(v, "  Планы на квартал  "));
  EXPECT_TRUE(has_text(v, "участников: 3 · гостей: 0 · архив · закреплён"));
  EXPECT_TRUE(has_text(v, "Участники (3)"));
  EXPECT_TRUE(has_text(v, "Анна Смирнова (вы)"));
  EXPECT_TRUE(has_text(v, "участник · Аналитик"));
  EXPECT_TRUE(
      has_text(v, "Manager · скрыт в списке"));  // unknown codes as they are, blank positions left out
  const ui::Node* maria = q::find_by_id(v.node(), "member-2");
  ASSERT_NE(maria, nullptr);
  // "abc" is no colour: the fallback avatar colour.
  EXPECT_TRUE(has_style(*maria, info_avatar_style(ui::dark_theme(), ui::Color::rgb(0x4A5C80))));
  // Card 1 belongs to the own user, so it carries no buttons, although the owner may remove
  // others.
  EXPECT_EQ(button_labels(sub(q::find_by_id(v.node(), "member-1"))), Strings{});
}

TEST(ChatInfoPanel, loading_error_and_missing_information_states) {
  App app = info_app();
  app.chat_info.reset();
  app.members.clear();
  app.chat_info_requested = true;
  app.chat_info_error = "таймаут";
  // The states have an order of precedence: a running request hides an error that is still stored,
  // the error comes next, and the texts for missing data appear when neither is set.
  View loading = chat_info_panel_view(app);
  EXPECT_TRUE(has_text(loading, "Загрузка информации о чате..."));
  EXPECT_FALSE(has_text(loading, "Не удалось получить информацию: таймаут"));
  EXPECT_TRUE(has_text(loading, "Загрузка участников..."));
  app.chat_info_requested = false;
  View failed = chat_info_panel_view(app);
  EXPECT_TRUE(has_text(failed, "Не удалось получить информацию: таймаут"));
  EXPECT_TRUE(has_text(failed, "Участники: ошибка: таймаут"));
  // The hint to press again belongs to the empty state alone; next to an error it would give a
  // second, competing explanation.
  EXPECT_FALSE(has_text(failed, "Нажмите «Участники» ещё раз после загрузки чата."));
  app.chat_info_error.reset();
  View empty = chat_info_panel_view(app);
  EXPECT_TRUE(has_text(empty, "Информация о чате недоступна"));
  EXPECT_TRUE(has_text(empty, "Участники (0)"));
  EXPECT_TRUE(has_text(empty, "Участники не загружены или список пуст"));
  EXPECT_TRUE(has_text(empty, "Нажмите «Участники» ещё раз после загрузки чата."));
}

TEST(ChatInfoPanel, error_with_members_shows_only_the_alert_and_no_cards) {
  App app = info_app();
  app.chat_info_error = "сбой";
  View v = chat_info_panel_view(app);
  EXPECT_TRUE(has_text(v, "Участники: ошибка: сбой"));
  // The three members are still in the app, so it is the error that suppresses the cards, not an
  // empty list.
  EXPECT_FALSE(q::find_by_id(v.node(), "member-2"));
}

TEST(ChatInfoPanel, actions_row_without_open_dialog_and_for_a_capital_user_kind) {
  App app = info_app();
  app.open_dialog_id.reset();
  app.chat_info.reset();
  View none = chat_info_panel_view(app);
  EXPECT_TRUE(has_text(none, "О чате "));
  // The whole list is compared, so this also proves that leaving and deleting are not offered
  // without information about the chat.
  EXPECT_EQ(button_labels(none), (Strings{"К чату", "Переименовать", "Без звука", "Закрепить",
                                          "Отметить непрочитанным", "Скрыть"}));
  app = info_app();
  // Kinds are compared with their case: "User" is not the personal kind "user", so the leave and
  // delete buttons and the owner line stay. The kind is changed in both the chat list entry and
  // the information, so neither copy can decide otherwise.
  app.chats[1].kind = "User";
  app.chats[1].muted = true;
  app.chat_info->kind = "User";
  View v = chat_info_panel_view(app);
  EXPECT_TRUE(has_button(v, "Выйти"));
  EXPECT_TRUE(has_button(v, "Включить звук"));
  (void)emitted<msg::AskDeleteChat>(v, "Удалить чат для всех");
  (void)emitted<msg::MarkUnread>(v, "Отметить непрочитанным");
  EXPECT_TRUE(has_text(v, "чат · владелец: Анна Смирнова (1) · вы: владелец"));
}

TEST(ChatInfoPanel, owner_with_a_blank_member_name_shows_the_id_form_even_when_users_know_it) {
  App app = info_app();
  // The member list is asked for the owner's name first, and a blank name found there ends the
  // search: the id form appears although the users table has a name. That table is used once the
  // member entry is gone.
  app.members[0].name = " ";
  app.users[1] = User{1, "Анна из справочника", "", "", "", ""};
  EXPECT_TRUE(has_text(chat_info_panel_view(app), "чат · владелец: id 1 · вы: владелец"));
  app.members.erase(app.members.begin());
  EXPECT_TRUE(has_text(chat_info_panel_view(app), "чат · владелец: Анна из справочника (1) · вы: владелец"));
  // An owner id of 0 counts as not given. The own role in the same line stays "владелец", so it is
  // not worked out from owner_id.
  app.chat_info->owner_id = 0;
  EXPECT_TRUE(has_text(chat_info_panel_view(app), "чат · владелец: не указан · вы: владелец"));
}

TEST(ChatInfoPanel, role_labels_are_exact_and_long_names_are_cut_after_the_own_mark) {
  EXPECT_EQ(role_label(""), "роль не указана");
  EXPECT_EQ(role_label("none"), "нет доступа");
  // Codes match by exact case: "Owner" comes back unchanged, whereas "owner" is translated in the
  // panel.
  EXPECT_EQ(role_label("Owner"), "Owner");
  EXPECT_EQ(role_label("guest"), "гость");
  EXPECT_EQ(role_label("manager"), "менеджер");
  App app = info_app();
  // 61 letters with the own mark " (вы)" make 66 characters. The cut leaves 59 letters and the
  // ellipsis, 60 in total, so the mark is added before cutting and goes with the tail.
  app.members[0].name = repeat("а", 61);
  EXPECT_TRUE(has_text(chat_info_panel_view(app), repeat("а", 59) + "…"));
  // A stored cursor is enough for the notice about an incomplete list, even with three members
  // present.
  app.members_cursor = "next";
  app.chat_info->read_only = true;
  View v = chat_info_panel_view(app);
  EXPECT_TRUE(has_text(v, "Показан не весь состав (лимит 500 участников)"));
  EXPECT_TRUE(has_text(v, "Чат только для чтения: отправка, ответы, реакции, правка и вложения недоступны"));
}

// ---- members view ----

TEST(MembersView, owner_may_add_and_remove_others_but_never_self_or_while_busy) {
  App app = info_app();
  View v = chat_info_panel_view(app);
  (void)emitted<msg::MembersAddStart>(v, "Добавить участника");
  EXPECT_EQ(emitted<msg::MembersAskRemove>(sub(q::find_by_id(v.node(), "member-2")), "Исключить").user_id, 2);
  EXPECT_FALSE(has_button(sub(q::find_by_id(v.node(), "member-1")), "Исключить"));
  // One update in flight takes the remove button off every card, not just off the member
  // concerned, so a second removal cannot be started meanwhile.
  app.member_editor.in_flight = MemberUpdateInFlight{"chat7", 1, 0, true};
  View busy = chat_info_panel_view(app);
  EXPECT_TRUE(has_text(busy, "Исключение участника..."));
  EXPECT_FALSE(has_button(busy, "Исключить"));
}

TEST(MembersView, rule_refusals_incomplete_lists_and_personal_dialogs) {
  App app = info_app();
  app.lock_dialog_mode = true;
  EXPECT_TRUE(has_text(members_view(app), "Режим --lock-dialog: управление участниками недоступно"));
  // The lock is lifted again before the next case, since its refusal would otherwise be a second
  // reason in play.
  app.lock_dialog_mode = false;
  app.member_editor.complete = false;
  EXPECT_TRUE(has_text(members_view(app),
                       "Управление участниками недоступно: список участников не загружен или неполный"));
  app.chat_info_requested = true;
  // While information is being requested the view exists but holds no text: the refusal for an
  // incomplete list is held back until the request ends. A personal dialog, below, yields no view
  // at all.
  EXPECT_EQ(q::texts(*members_view(app)), Strings{});
  app = info_app();
  app.chat_info->role = "member";
  app.chat_info->permissions = {{"manageUsersAdd", "owner"}};
  EXPECT_TRUE(has_text(members_view(app), "Недостаточно прав для добавления участников"));
  app.chat_info->kind = "user";
  EXPECT_FALSE(members_view(app));
  EXPECT_FALSE(member_remove_button(app, app.members[1]));
}

TEST(MembersView, add_form_filters_candidates_caps_twenty_and_marks_the_selection) {
  App app = info_app();
  app.member_editor.adding = true;
  // These three must be left out: the own user, someone who is already a member, and the id 0.
  // They stand first in the list, so a limit applied before filtering would leave 17 buttons
  // instead of 20.
  app.member_editor.candidates = {User{1, "Анна", "", "", "", ""}, User{2, "Мария", "", "", "", ""},
                                  User{0, "Ноль", "", "", "", ""}};
  for (int i = 0; i < 25; ++i) {
    app.member_editor.candidates.push_back(User{100 + i, "Кандидат " + std::to_string(i), "", "", "", ""});
  }
  app.member_editor.selection = {User{100, "Кандидат 0", "", "", "", ""}};
  View v = *members_view(app);
  // Counts candidate buttons, chosen or not; the "× " button of a chosen person is a separate chip
  // and is not part of the limit.
  int plus = 0;
  for (const auto& b : q::buttons(v))
    plus += (b.label.starts_with("+ ") || b.label.starts_with("✓ ")) ? 1 : 0;
  EXPECT_EQ(plus, 20);
  EXPECT_FALSE(has_button(v, "+ Анна"));
  EXPECT_FALSE(has_button(v, "+ Мария"));
  EXPECT_FALSE(has_button(v, "+ Ноль"));
  // The ticked candidate and its "× " chip send the same toggle message, so either one takes the
  // person out of the selection.
  EXPECT_EQ(emitted<msg::MembersToggleCandidate>(v, "✓ Кандидат 0").user_id, 100);
  EXPECT_EQ(emitted<msg::MembersToggleCandidate>(v, "× Кандидат 0").user_id, 100);
  (void)emitted<msg::MembersAddConfirm>(v, "Добавить");
  (void)emitted<msg::MembersAddCancel>(v, "Отмена");
  auto input = q::find_input(v, "Поиск сотрудников (минимум 2 символа)");
  ASSERT_TRUE(input);
  EXPECT_EQ(std::get<msg::MembersSearchChanged>(*input->type("Ве")).text, "Ве");
  // No own user: no candidate at all.
  app.own_user.reset();
  EXPECT_FALSE(has_button(*members_view(app), "+ Кандидат 1"));
}

TEST(MembersView, not_found_needs_two_trimmed_characters_and_the_removal_question_shows_its_names) {
  App app = info_app();
  app.member_editor.adding = true;
  // Three characters as typed, but one after trimming, which is below the minimum of two; no
  // verdict on the search is given yet, even though the candidate list is empty.
  app.member_editor.search_text = " В ";
  EXPECT_FALSE(has_text(members_view(app), "Подходящих сотрудников не найдено"));
  app.member_editor.search_text = "Вера";
  View v = *members_view(app);
  EXPECT_TRUE(has_text(v, "Подходящих сотрудников не найдено"));
  EXPECT_TRUE(has_text(v, "Никто не выбран"));
  app.member_editor.adding = false;
  // Both names in the question come from the pending removal itself: the chat in this fixture is
  // titled "chat7", yet the question names the title stored here.
  app.member_editor.pending_removal = PendingMemberRemoval{"chat7", "Мария Кузнецова", 2, "Проект Альфа", 0};
  // An error is shown together with the question and does not replace it, so confirming and
  // cancelling stay possible.
  app.member_editor.error = "Операция уже выполняется";
  View q2 = *members_view(app);
  EXPECT_TRUE(has_text(q2, "Исключить «Мария Кузнецова» из группы «Проект Альфа»?"));
  (void)emitted<msg::MembersRemoveConfirm>(q2, "Исключить");
  (void)emitted<msg::MembersRemoveCancel>(q2, "Отмена");
  EXPECT_TRUE(has_text(q2, "Операция уже выполняется"));
}

// ---- description editor ----

TEST(DescriptionEditor, owner_gets_the_entry_buttons_and_a_member_only_cancel_with_the_rule) {
  App app = info_app();
  View entry = *description_editor_view(app);
  (void)emitted<msg::DescriptionEdit>(entry, "Изменить описание");
  (void)emitted<msg::DescriptionClear>(entry, "Очистить описание");
  app.chat_info->role = "member";
  // The owner id of the chat is still 1, so the own id is changed along with the role; otherwise
  // the two would contradict each other.
  app.own_user->id = 2;
  EXPECT_FALSE(description_editor_view(app));
  // An editor that is already open stays visible without the right to save, so that Cancel is
  // still there to leave it.
  app.description_editor.editing = true;
  View editing = *description_editor_view(app);
  EXPECT_FALSE(has_button(editing, "Сохранить"));
  (void)emitted<msg::DescriptionCancel>(editing, "Отмена");
  EXPECT_TRUE(has_text(editing, "Изменять описание может только владелец группы"));
  // While editing the panel hides the description itself.
  app.chat_info->description = "Старое";
  EXPECT_FALSE(has_text(chat_info_panel_view(app), "Старое"));
}

TEST(DescriptionEditor, unconfirmed_information_and_the_saving_state) {
  App app = info_app();
  // Unconfirmed information adds an explanation but does not take the editor away; its input still
  // arrives as DescriptionAction.
  app.member_editor.loaded = false;
  app.description_editor.editing = true;
  View v = *description_editor_view(app);
  EXPECT_TRUE(has_text(v, "Информация о чате ещё не подтверждена"));
  auto ed = q::find_editor(v, "description-editor");
  ASSERT_TRUE(ed);
  EXPECT_EQ(ed->placeholder, "Описание группы...");
  EXPECT_TRUE(std::holds_alternative<msg::DescriptionAction>(*ed->act(ui::EditorAction{})));
  app.member_editor.loaded = true;
  app.description_editor.in_flight = DescriptionSaveInFlight{"chat7", 1, 0};
  // An empty text is a valid thing to save, as it clears the description; it shows up as the empty
  // second string in the list below, where plain text stands in place of the editor.
  app.description_editor.text = "";
  View saving = *description_editor_view(app);
  EXPECT_EQ(q::texts(saving),
            (Strings{"Описание группы", "", "Сохранение и проверка...",
                     "Отправляется только описание; остальные поля не меняются. Пустое поле "
                     "очищает описание."}));
  EXPECT_FALSE(q::find_editor(saving));
}

// ---- recorder panel ----

TEST(RecorderPanel, progress_and_saved_texts_and_the_listen_button) {
  App app = group_chat_app();
  // Times are in milliseconds and cut to whole seconds: 65'430 gives 1:05 and 120'000 gives 2:00.
  app.recording = RecordingEvent{"chat7", RecordingProgress{65'430, 120'000}, 4};
  View rec = *recorder_panel_view(app);
  EXPECT_TRUE(has_text(rec, "1:05 / 2:00"));
  (void)emitted<msg::RecordStop>(rec, "Стоп");
  (void)emitted<msg::RecordDiscard>(rec, "Отмена");
  // 3'500 ms is shown as 0:03, not rounded up. The size fits the format: 3.5 s × 48000 samples × 2
  // bytes is 336000, plus a 44-byte WAV header; divided by 1024 it gives 328.2.
  app.recording = RecordingEvent{"chat7", RecordingSaved{"audio-recording-4.wav", 3'500, 336'044, false}, 4};
  View saved = *recorder_panel_view(app);
  EXPECT_TRUE(has_text(saved, "0:03 · 328.2 КБ · WAV PCM, 48 кГц, моно, 16 бит"));
  EXPECT_TRUE(has_text(saved, "Файл: audio-recording-4.wav"));
  EXPECT_FALSE(has_text(saved, "Остановлено по лимиту; автоматической отправки нет"));
  (void)emitted<msg::RecordListen>(saved, "Прослушать");
  (void)emitted<msg::RecordSend>(saved, "Отправить");
  (void)emitted<msg::RecordDiscard>(saved, "Удалить");
  // The event carries -4, the number 4 of this recording negated, which ties the playback to it
  // and turns the button into a stop. With file_id 12 the sound belongs to another file, and the
  // button offers listening again.
  app.playback = PlaybackEvent{"chat7", "a", std::nullopt, 1, -4, 0, 3500, PlaybackState::Playing};
  (void)emitted<msg::RecordListen>(*recorder_panel_view(app), "Стоп");
  app.playback->file_id = 12;
  EXPECT_TRUE(has_button(*recorder_panel_view(app), "Прослушать"));
  // std::get throws unless the recording is in its saved state, so this has to come before the
  // kind is replaced below.
  std::get<RecordingSaved>(app.recording->kind).limited = true;
  // Sending removes every button, so the recording can be neither sent twice nor deleted
  // meanwhile; the note about the limit remains.
  app.voice_sending = true;
  View sending = *recorder_panel_view(app);
  EXPECT_TRUE(has_text(sending, "Отправка…"));
  EXPECT_TRUE(button_labels(sending).empty());
  EXPECT_TRUE(has_text(sending, "Остановлено по лимиту; автоматической отправки нет"));
  // A failed or cancelled recording has no panel, even with voice_sending still set from the step
  // before.
  app.recording->kind = RecordingFailed{"нет микрофона"};
  EXPECT_FALSE(recorder_panel_view(app));
  app.recording->kind = RecordingCancelled{};
  EXPECT_FALSE(recorder_panel_view(app));
}

// ---- mention popup ----

TEST(MentionPopup, marks_the_selected_chip_and_nothing_when_the_index_is_outside) {
  App app = group_chat_app();
  // No suggestions means no popup, not an empty one.
  EXPECT_FALSE(mention_popup_view(app));
  // A chip shows at most 32 characters of a name: 40 letters become 31 and the ellipsis. The "› "
  // mark is put on after the cut and does not count, unlike the own mark on a member card.
  app.mentions.suggestions = {{repeat("м", 40), 2}, {"Борис", 3}};
  app.mentions.selected = 0;
  View v = *mention_popup_view(app);
  EXPECT_EQ(button_labels(v), (Strings{"Отмена", "› " + repeat("м", 31) + "…", "Борис"}));
  EXPECT_EQ(emitted<msg::MentionPick>(v, "Борис").user_id, 3);
  (void)emitted<msg::MentionClose>(v, "Отмена");
  EXPECT_EQ(q::find_button(v, "Борис")->style(ui::ButtonStatus::Active),
            chip_button_style(ui::dark_theme(), ui::ButtonStatus::Active, false));
  // Index 5 with two suggestions is tolerated: both chips are still drawn, and neither is marked.
  app.mentions.selected = 5;
  EXPECT_EQ(button_labels(*mention_popup_view(app)), (Strings{"Отмена", repeat("м", 31) + "…", "Борис"}));
  // The locked dialog mode stops member management but not mentions.
  app.lock_dialog_mode = true;
  EXPECT_TRUE(mention_popup_view(app));
}

TEST(ComposerPanels, recorder_and_mention_popup_sit_above_the_editor) {
  App app = group_chat_app();
  app.recording = RecordingEvent{"chat7", RecordingProgress{1000, 120'000}, 1};
  app.mentions.suggestions = {{"Борис", 3}};
  // The texts come in tree order, so a smaller index stands for a place higher up in the composer.
  const Strings t = q::texts(composer_view(app));
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t[0], "● Запись WAV PCM");
  // Gives the index of the first exact match, or t.size() when the string is absent.
  auto at = [&](std::string_view s) { return std::find(t.begin(), t.end(), s) - t.begin(); };
  EXPECT_LT(at("0:01 / 2:00"), at("↑ ↓ Выбор участника · Enter Вставить · Esc Закрыть"));
  // The selected index is not set in this test, and the first suggestion carries the mark.
  EXPECT_LT(at("› Борис"), at("Отправить"));
}

}  // namespace
}  // namespace qov::views
