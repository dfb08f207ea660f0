// The screens of App: which screen shows, what each view reads of the state, and the messages its
// controls emit.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_update.hpp"
#include "app/start.hpp"
#include "app_fixture.hpp"
#include "bbcode/bbcode.hpp"
#include "ui/query.hpp"
#include "views/app_views.hpp"
#include "views/composer.hpp"
#include "views/input_messages.hpp"
#include "views/message_row.hpp"

namespace qov::views {
namespace {

namespace q = ui::query;
using test::group_chat_app;
using test::make_chat;
using test::make_message;
using Strings = std::vector<std::string>;

bool has_text(const View& v, std::string_view t) {
  return q::find_text(v.node(), t) != nullptr;
}

template <class T>
bool emits(const std::optional<q::ButtonInfo<UiMessage>>& b) {
  return b && b->message != nullptr && std::holds_alternative<T>(*b->message);
}

TEST(AppView, signed_in_user_always_sees_the_main_screen_whatever_the_sign_in_state) {
  App app = group_chat_app();
  for (LoginState s : {LoginState(login::Running{}), LoginState(login::LinkReady{"https://p/oauth?x"}),
                       LoginState(login::NeedsSetup{"нет"})}) {
    app.login_state = s;
    View v = app_view(app);
    EXPECT_TRUE(q::find_by_id(v.node(), "sidebar"));
    EXPECT_FALSE(q::find_by_id(v.node(), "login-card"));
  }
  app.own_user.reset();
  EXPECT_TRUE(q::find_by_id(app_view(app).node(), "login-card"));
}

TEST(AppView, a_session_without_a_cache_says_so_with_a_dialog_open_or_none) {
  App app = group_chat_app();
  const std::string notice = "Работа без кэша: кэш /d/cache.db не используется: это ссылка";
  EXPECT_FALSE(has_text(app_view(app), notice));
  app.no_cache_notice = notice;
  app.error_line = "Не удалось изменить реакцию: нет связи";
  EXPECT_TRUE(has_text(app_view(app), notice));
  app.error_line.reset();
  app.open_dialog_id.reset();
  app.messages.clear();
  EXPECT_TRUE(has_text(app_view(app), notice));
}

TEST(AppView, titles_and_names_with_line_feeds_stay_on_one_line) {
  App app = group_chat_app();
  app.own_user->name = "Анна\nСмирнова";
  for (Chat& c : app.chats) c.title += "\nвторая строка";
  for (ChatMessage& m : app.messages) m.author_name += "\r\nещё";
  app.chats[1].last_message = MessagePreview{};
  app.chats[1].last_message->text = "до\u2028после";
  for (const std::string& t : q::texts(app_view(app))) {
    EXPECT_EQ(t.find_first_of("\r\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("\u2028"), std::string::npos) << t;
  }
  EXPECT_TRUE(has_text(app_view(app), "Проект Альфа вторая строка"));
}

TEST(AppView, sign_in_screen_maps_every_state_and_never_shows_the_link) {
  App app;
  app.login_state = login::Idle{"Сервер недоступен"};
  View idle = app_view(app);
  EXPECT_TRUE(has_text(idle, "Ошибка: Сервер недоступен"));
  EXPECT_TRUE(emits<msg::LoginPressed>(q::find_button(idle, "Войти через Telvara")));
  app.login_state = login::LinkReady{"https://portal.example/oauth/authorize/?client_id=x"};
  View link = app_view(app);
  for (const std::string& t : q::texts(link)) EXPECT_EQ(t.find("https://"), std::string::npos) << t;
  EXPECT_TRUE(emits<msg::CopyLoginLink>(q::find_button(link, "Скопировать ссылку для входа")));
  app.login_state = login::NeedsSetup{"В файле нет QOV_OAUTH_PORTAL"};
  View setup = app_view(app);
  EXPECT_TRUE(has_text(setup, "Нужна настройка OAuth"));
  EXPECT_TRUE(has_text(setup, "В файле нет QOV_OAUTH_PORTAL"));
  EXPECT_TRUE(q::buttons(setup).empty());
}

TEST(ChatPane, header_of_the_open_group_chat_with_its_receipt) {
  App app = group_chat_app();
  View pane = chat_pane_view(app);
  EXPECT_TRUE(has_text(pane, "Проект Альфа"));
  // Two others and the user's own mark; one of them has no name, so it is counted.
  EXPECT_TRUE(has_text(pane, "чат · читали: Мария Кузнецова, Анна Смирнова и ещё 1"));
  EXPECT_TRUE(emits<msg::AskDeleteChat>(q::find_button(pane, "Удалить чат для всех")));
  EXPECT_TRUE(emits<msg::AskLeaveChat>(q::find_button(pane, "Выйти")));
  EXPECT_TRUE(emits<msg::OpenChatInfo>(q::find_button(pane, "Участники")));
  app.pins.shared_ids = {1, 2};
  app.pins.personal_ids = {3};
  EXPECT_TRUE(emits<msg::TogglePins>(q::find_button(chat_pane_view(app), "Закреплённые (3)")));
  app.online = false;
  EXPECT_TRUE(has_text(chat_pane_view(app), "нет связи, показан кэш"));
}

TEST(ChatPane, unknown_personal_dialog_shows_its_id_and_the_presence_snapshot) {
  App app = group_chat_app();
  app.open_dialog_id = "+42";
  app.messages.clear();
  app.dialog_open.fresh_page_seen = true;  // the portal's first page came, empty
  app.dialog_presence = UserPresence{42, kPresenceOnline, std::nullopt};
  View pane = chat_pane_view(app);
  EXPECT_TRUE(has_text(pane, "Диалог +42"));
  EXPECT_TRUE(has_text(pane, "Статус (снимок): в сети"));
  EXPECT_TRUE(has_text(pane, "Сообщений пока нет"));
  EXPECT_TRUE(q::find_button(pane, "Скрыть"));
  EXPECT_FALSE(q::find_button(pane, "Удалить чат для всех"));
}

TEST(ChatPane, a_dialog_nothing_has_answered_for_yet_says_loading_until_the_portal_answers) {
  App app = group_chat_app();
  app.messages.clear();
  View waiting = chat_pane_view(app);
  EXPECT_TRUE(has_text(waiting, "Загрузка..."));
  EXPECT_FALSE(has_text(waiting, "Сообщений пока нет"));
  app.dialog_open.fresh_page_seen = true;
  View answered = chat_pane_view(app);
  EXPECT_TRUE(has_text(answered, "Сообщений пока нет"));
  EXPECT_FALSE(has_text(answered, "Загрузка..."));
}

TEST(ChatPane, no_open_dialog_shows_the_greeting) {
  App app = group_chat_app();
  app.open_dialog_id.reset();
  View pane = chat_pane_view(app);
  EXPECT_EQ(q::texts(pane),
            (Strings{"Qov Zura", "Выберите чат слева или начните новый личный/групповой чат."}));
}

TEST(MessageList, authors_in_a_group_chat_but_not_in_a_personal_dialog) {
  App app = group_chat_app();
  View group = message_list_view(app);
  EXPECT_TRUE(has_text(group, "Мария Кузнецова"));
  EXPECT_FALSE(has_text(group, "Анна Смирнова"));  // own messages never show the name
  EXPECT_TRUE(has_text(group, "прочитано"));
  EXPECT_TRUE(q::find_by_id(group.node(), "message-scroll"));
  app.chats[1].kind = "user";
  EXPECT_FALSE(has_text(message_list_view(app), "Мария Кузнецова"));
  app.open_dialog_id = "chat-unknown";
  EXPECT_FALSE(has_text(message_list_view(app), "Мария Кузнецова"));
  // The dialog is found on the folder page as well.
  app.chats[1].kind = "chat";
  app.open_dialog_id = "chat8";
  app.folder_chats = {make_chat("chat8", "Отдел", "chat")};
  EXPECT_TRUE(has_text(message_list_view(app), "Мария Кузнецова"));
}

TEST(MessageList, jump_target_highlights_its_bubble_under_its_widget_id) {
  App app = group_chat_app();
  app.jump_target = JumpTarget{"jump-12", 12};
  View list = message_list_view(app);
  const ui::Node* bubble = q::find_by_id(list.node(), "jump-12");
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(bubble->style, message_bubble_style(ui::dark_theme(), false, false, true));
  EXPECT_TRUE(has_text(View(ui::Node(*bubble)), "Я тоже буду."));
  app.more_history = true;
  EXPECT_TRUE(emits<msg::LoadOlderMessages>(q::find_button(message_list_view(app), "Показать более ранние")));
}

TEST(MessageList, a_huge_message_is_shown_cut_with_the_rest_behind_a_button_until_asked_for) {
  App app = group_chat_app();
  std::string huge;
  while (huge.size() < 2'000'000) huge += "Строка длинного сообщения [B]с разметкой[/B]\n";
  app.messages.push_back(make_message(13, 2, "Мария Кузнецова", huge));
  View list = message_list_view(app);
  const auto more = q::find_button(list, "Показать полностью");
  ASSERT_TRUE(more);
  ASSERT_TRUE(emits<msg::ShowFullMessage>(more));
  EXPECT_EQ(std::get<msg::ShowFullMessage>(*more->message).message_id, 13);
  const ui::Node* body = nullptr;
  for (const ui::Node* t : q::find_all(list.node(), ui::NodeKind::Text)) {
    if (t->text->content.starts_with("Строка")) body = t;
  }
  ASSERT_NE(body, nullptr);
  EXPECT_LE(static_cast<std::size_t>(std::count(body->text->content.begin(), body->text->content.end(), '\n')),
            kBodyWholeLines - 1);
  EXPECT_TRUE(body->text->content.ends_with("…"));
  EXPECT_FALSE(q::find_button(message_list_view(group_chat_app()), "Показать полностью"))
      << "short messages have no such button";

  app_update(app, msg::ShowFullMessage{13});
  View whole = message_list_view(app);
  EXPECT_FALSE(q::find_button(whole, "Показать полностью"));
  EXPECT_TRUE(has_text(whole, bbcode_to_plain_text(huge)));
}

TEST(Composer, enable_rules_read_the_application_state) {
  App app = group_chat_app();
  auto enabled = [&](const char* label) { return q::find_button(composer_view(app), label)->enabled; };
  EXPECT_FALSE(enabled("Отправить"));
  app.composer = ui::EditorContent("привет");
  EXPECT_TRUE(emits<msg::SendPressed>(q::find_button(composer_view(app), "Отправить")));
  EXPECT_TRUE(emits<msg::Attachments>(q::find_button(composer_view(app), "Прикрепить")));
  EXPECT_TRUE(emits<msg::RecordStart>(q::find_button(composer_view(app), "Записать WAV")));
  app.attachments.picks_in_flight.insert(1);
  EXPECT_FALSE(enabled("Прикрепить"));
  app.attachments.picks_in_flight.clear();
  app.attachments.entries.push_back(AttachmentEntry{{}, attachment::Sending{3}, 1});
  EXPECT_FALSE(enabled("Прикрепить"));
  EXPECT_TRUE(enabled("Записать WAV"));
  app.attachments.entries.clear();
  app.lock_dialog_mode = true;
  EXPECT_FALSE(enabled("Прикрепить"));
  EXPECT_TRUE(enabled("Отправить"));
  EXPECT_TRUE(enabled("Записать WAV"));
  app.lock_dialog_mode = false;
  app.new_chat_open = true;
  EXPECT_FALSE(enabled("Прикрепить"));
  EXPECT_TRUE(enabled("Записать WAV"));
  app.new_chat_open = false;
  app.voice_sending = true;
  EXPECT_FALSE(enabled("Записать WAV"));
  EXPECT_TRUE(enabled("Прикрепить"));
  app.voice_sending = false;
  app.recording = RecordingEvent{};
  EXPECT_FALSE(enabled("Записать WAV"));
  EXPECT_TRUE(has_text(composer_view(app),
                       "WAV PCM 48 кГц моно 16 бит · до 2:00 · отправка только по кнопке «Отправить»"));
  app.recording.reset();
  app.edit_target = 11;
  View editing = composer_view(app);
  EXPECT_TRUE(q::find_button(editing, "Сохранить")->enabled);
  EXPECT_FALSE(q::find_button(editing, "Прикрепить")->enabled);
  EXPECT_FALSE(q::find_button(editing, "Записать WAV")->enabled);
  EXPECT_EQ(q::find_editor(editing)->placeholder, "Новый текст сообщения...");
  app.edit_target.reset();
  app.chat_info = ChatInfo{};
  app.chat_info->can_post = false;
  app.chat_info->read_only = true;
  EXPECT_FALSE(enabled("Отправить"));
  EXPECT_FALSE(enabled("Прикрепить"));
  EXPECT_FALSE(enabled("Записать WAV"));
}

TEST(Composer, editor_sends_its_actions_and_enter_becomes_the_enter_message) {
  App app = group_chat_app();
  View v = composer_view(app);
  auto ed = q::find_editor(v, kComposerKey);
  ASSERT_TRUE(ed);
  ui::EditorAction a;
  a.text = "x";
  auto m = ed->act(a);
  ASSERT_TRUE(m && std::holds_alternative<msg::ComposerAction>(*m));
  EXPECT_EQ(std::get<msg::ComposerAction>(*m).action.text, "x");
  auto enter = ed->press({ui::Key::Enter, {}, false, true});
  ASSERT_TRUE(enter.message);
  EXPECT_TRUE(std::holds_alternative<msg::EnterPressed>(*enter.message));
  EXPECT_EQ(ed->press({ui::Key::Enter, {.shift = true}, false, true}).kind,
            ui::Binding<UiMessage>::Kind::Default);
}

TEST(Sidebar, reads_the_selected_personal_folder_and_highlights_no_server_tab) {
  App app = group_chat_app();
  app.folder_tabs = {{"all", "Все", 2u}, {"unread", "Непрочитанные", 2u}};
  app.personal_folders.folders = {PersonalFolder{"p1", "Работа", {"9"}}};
  View all = sidebar_view(app);
  EXPECT_TRUE(q::find_by_id(all.node(), "chat-5"));
  EXPECT_EQ(q::find_button(all, "Все 2")->style(ui::ButtonStatus::Active).background, palette::selected);
  app.personal_folders.selected = "p1";
  View personal = sidebar_view(app);
  EXPECT_FALSE(q::find_by_id(personal.node(), "chat-5"));
  EXPECT_TRUE(q::find_by_id(personal.node(), "chat-9"));
  EXPECT_NE(q::find_button(personal, "Все 2")->style(ui::ButtonStatus::Active).background, palette::selected);
  auto tab = q::find_button(personal, "Непрочитанные 2");
  ASSERT_TRUE(emits<msg::SelectFolder>(tab));
  EXPECT_EQ(std::get<msg::SelectFolder>(*tab->message).code, "unread");
  app.personal_folders.selected = "gone";
  EXPECT_TRUE(q::find_by_id(sidebar_view(app).node(), "chat-5"));
}

TEST(Sidebar, chat_row_opens_its_dialog_and_shows_a_loaded_avatar) {
  App app = group_chat_app();
  app.chats[2].avatar = "https://p/a.png";
  app.avatar_images["https://p/a.png"] = AvatarState{ui::make_image(2, 2, std::vector<std::uint8_t>(16, 9))};
  View v = sidebar_view(app);
  const ui::Node* row = q::find_by_id(v.node(), "chat-9");
  ASSERT_NE(row, nullptr);
  const auto* m = ui::detail::message_of<UiMessage>(row->button->on_press);
  ASSERT_TRUE(m && std::holds_alternative<msg::OpenDialog>(*m));
  EXPECT_EQ(std::get<msg::OpenDialog>(*m).dialog_id, "9");
  EXPECT_FALSE(q::find_all(*row, ui::NodeKind::Image).empty());
  EXPECT_TRUE(q::find_all(*q::find_by_id(v.node(), "chat-5"), ui::NodeKind::Image).empty());
  auto search = q::find_input(v, "Поиск по чатам");
  ASSERT_TRUE(search);
  auto typed = search->type("мар");
  ASSERT_TRUE(typed && std::holds_alternative<msg::ChatFilterChanged>(*typed));
  EXPECT_EQ(std::get<msg::ChatFilterChanged>(*typed).text, "мар");
}

TEST(InputMessages, each_input_moves_its_value_into_its_message) {
  auto text_of = [](const UiMessage& m) {
    return std::visit(
        [](const auto& v) -> std::string {
          if constexpr (requires { v.text; }) return v.text;
          if constexpr (requires { v.action.text; }) return v.action.text;
          return "";
        },
        m);
  };
  struct Case {
    UiMessage (*fn)(std::string);
    std::size_t index;
  };
  const Case cases[] = {
      {chat_filter_changed, UiMessage(msg::ChatFilterChanged{}).index()},
      {new_chat_query_changed, UiMessage(msg::NewChatQueryChanged{}).index()},
      {new_chat_title_changed, UiMessage(msg::NewChatTitleChanged{}).index()},
      {forward_filter_changed, UiMessage(msg::ForwardFilterChanged{}).index()},
      {forward_search_changed, UiMessage(msg::ForwardSearchChanged{}).index()},
      {chat_search_changed, UiMessage(msg::ChatSearchChanged{}).index()},
      {rename_changed, UiMessage(msg::RenameChanged{}).index()},
      {members_search_changed, UiMessage(msg::MembersSearchChanged{}).index()},
  };
  for (const Case& c : cases) {
    const UiMessage m = c.fn("текст");
    EXPECT_EQ(m.index(), c.index);
    EXPECT_EQ(text_of(m), "текст");
  }
  ui::EditorAction a;
  a.text = "правка";
  EXPECT_EQ(std::get<msg::ComposerAction>(composer_action(a)).action, a);
  EXPECT_EQ(std::get<msg::DescriptionAction>(description_action(a)).action, a);

  const UiMessage name = personal_folder_name_changed({"uuid-1", 1})("Работа");
  const auto& pf = std::get<msg::PersonalFolders>(name);
  EXPECT_EQ(pf.session_uuid, "uuid-1");
  EXPECT_EQ(pf.user_id, 1);
  EXPECT_EQ(std::get<pf_action::NameChanged>(pf.action).text, "Работа");
  const UiMessage pick = personal_folder_picker_changed("tok-7", {"uuid-2", 1})("бух");
  const auto& pp = std::get<pf_action::PickerQueryChanged>(std::get<msg::PersonalFolders>(pick).action);
  EXPECT_EQ(pp.query, "бух");
  EXPECT_EQ(pp.picker_token, "tok-7");
}

}  // namespace
}  // namespace qov::views
