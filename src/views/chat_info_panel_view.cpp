// The chat information panel: the dialog's information, the chat actions, the members management, the
// description editor, one card per member and the window's lines.
#include "chat_info/member_rules.hpp"
#include "util/text_time.hpp"
#include "util/unicode.hpp"
#include "views/one_line.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {

namespace {

using U = ui::Ui<UiMessage>;

View muted(std::string s, float size = 12) {
  return U::text(std::move(s)).size(size).color(palette::muted_text);
}

// Returns a pointer into the application's lists, main list first, so it is good only while they
// stay unchanged. Null means no open dialog or a chat in neither list, and callers have to handle
// it.
const Chat* open_chat(const App& app) {
  if (!app.open_dialog_id) return nullptr;
  for (const auto* list : {&app.chats, &app.folder_chats}) {
    for (const Chat& c : *list) {
      if (c.dialog_id == *app.open_dialog_id) return &c;
    }
  }
  return nullptr;
}

// An owner id of 0 counts as no owner. The name is looked up among the loaded members first, then
// in the known users; a member entry ends the search even when its name is blank. Owner 7 named
// "Анна" gives "владелец: Анна (7)", and with a blank or unknown name "владелец: id 7".
std::string owner_text(const App& app, const ChatInfo& info) {
  if (info.owner_id == 0) return "владелец: не указан";
  const std::string* name = nullptr;
  for (const ChatMember& m : app.members) {
    if (m.user_id == info.owner_id) {
      name = &m.name;
      break;
    }
  }
  if (name == nullptr) {
    if (auto it = app.users.find(info.owner_id); it != app.users.end()) name = &it->second.name;
  }
  const std::string id = std::to_string(info.owner_id);
  if (name != nullptr && !is_blank(*name)) return "владелец: " + one_line(*name) + " (" + id + ")";
  return "владелец: id " + id;
}

void push_info_block(const App& app, View& content) {
  if (!app.chat_info) {
    // A running request is tested before the error, so a retry shows the loading line and not the
    // failure of the previous attempt.
    if (app.chat_info_requested) {
      content.push(muted("Загрузка информации о чате..."));
    } else if (app.chat_info_error) {
      content.push(alert_box("Не удалось получить информацию: " + *app.chat_info_error));
    } else {
      content.push(muted("Информация о чате недоступна"));
    }
    return;
  }
  const ChatInfo& info = *app.chat_info;
  content.push(U::text(one_line(info.title, 80)).size(20).color(palette::text));
  content.push(muted(std::string(info.kind == "user" ? "личный диалог" : "чат") + " · " +
                     owner_text(app, info) + " · вы: " + role_label(info.role)));
  // The saved description is left out while it is being edited, so the text does not stand beside
  // its own draft. The editor view below is added in both cases.
  if (!app.description_editor.editing) {
    if (!is_blank(info.description)) {
      content.push(U::container(U::text(info.description).size(13).color(palette::text))
                       .width(ui::Fill)
                       .padding(8)
                       .style(subtle_box_style));
    } else if (is_group_chat(info)) {
      // Only group chats get this note; a personal dialog without a description shows nothing
      // here.
      content.push(muted("Без описания"));
    }
  }
  content.push(description_editor_view(app));
  // The flags are appended to one line, so a muted chat with 12 members and no guests reads
  // "участников: 12 · гостей: 0 · без звука".
  std::string counters =
      "участников: " + std::to_string(info.member_count) + " · гостей: " + std::to_string(info.guest_count);
  if (info.archived) counters += " · архив";
  if (info.muted) counters += " · без звука";
  if (info.pinned) counters += " · закреплён";
  content.push(muted(std::move(counters)));
  if (info.read_only) {
    content.push(alert_box("Чат только для чтения: отправка, ответы, реакции, правка и вложения недоступны"));
  }
}

// Works from the chat lists and not from `app.chat_info`, so the buttons are there before the
// information loads or when it fails. A chat missing from the lists is treated as unmuted,
// unpinned and not a group: it gets "Скрыть" and no delete button.
View actions_row(const App& app) {
  const Chat* chat = open_chat(app);
  const bool muted_chat = chat != nullptr && chat->muted;
  const bool pinned = chat != nullptr && chat->pinned;
  const bool group = chat != nullptr && chat->kind != "user";
  auto row = U::row(small_button("Переименовать", UiMessage(msg::RenameStart{})),
                    small_button(muted_chat ? "Включить звук" : "Без звука", UiMessage(msg::ToggleMute{})),
                    small_button(pinned ? "Открепить" : "Закрепить", UiMessage(msg::TogglePinChat{})),
                    small_button("Отметить непрочитанным", UiMessage(msg::MarkUnread{})),
                    small_button(group ? "Выйти" : "Скрыть", UiMessage(msg::AskLeaveChat{})))
                 .spacing(4)
                 .center_y();
  if (group) row.push(small_button("Удалить чат для всех", UiMessage(msg::AskDeleteChat{})));
  return U::container(std::move(row)).width(ui::Fill).padding(ui::Padding(6, 0));
}

ui::Color member_colour(const ChatMember& m) {
  // Packs the three channels into one 0xRRGGBB number: r 0x10, g 0x20 and b 0x30 become 0x102030.
  // A colour that does not parse falls back to the fixed one below.
  if (auto c = parse_hex_color(m.color)) return ui::Color::rgb((c->r << 16) | (c->g << 8) | c->b);
  return ui::Color::rgb(0x4A5C80);
}

View member_card(const App& app, const ChatMember& m) {
  std::string name = one_line(m.name);
  if (app.own_user && app.own_user->id == m.user_id) name += " (вы)";
  std::string role = role_label(m.role);
  // Hidden state and work position join the role before the cut to 70, so the limit holds for the
  // whole second line however many parts it has.
  if (m.hidden) role += " · скрыт в списке";
  if (!is_blank(m.work_position)) role += " · " + m.work_position;
  auto avatar = U::container(U::text(name_initials(m.name)).size(12).color(palette::white))
                    .width(28)
                    .height(28)
                    .center()
                    .style(info_avatar_style(ui::dark_theme(), member_colour(m)));
  auto texts = U::column(U::text(truncate_with_ellipsis(name, 60)).size(13).color(palette::text),
                         muted(truncate_with_ellipsis(role, 70), 11))
                   .spacing(1);
  auto row = U::row(std::move(avatar), std::move(texts)).spacing(8).center_y();
  row.push(member_remove_button(app, m));
  return U::container(std::move(row))
      .width(ui::Fill)
      .padding(ui::Padding(3, 6))
      .style(subtle_box_style)
      .id("member-" + std::to_string(m.user_id));
}

void push_members(const App& app, View& content) {
  content.push(members_view(app));
  // This counts the members loaded so far, which can be fewer than the `member_count` shown in the
  // information block.
  content.push(
      U::text("Участники (" + std::to_string(app.members.size()) + ")").size(14).color(palette::text));
  // The loading line needs an empty list, so a reload with members already held keeps their cards
  // on screen. An error, by contrast, takes the place of the cards even when members are held.
  if (app.chat_info_requested && app.members.empty()) {
    content.push(muted("Загрузка участников..."));
  } else if (app.chat_info_error) {
    content.push(alert_box("Участники: ошибка: " + *app.chat_info_error));
  } else if (app.members.empty()) {
    content.push(muted("Участники не загружены или список пуст"));
  } else {
    auto list = U::column().spacing(4).width(ui::Fill);
    for (const ChatMember& m : app.members) list.push(member_card(app, m));
    // A cursor still set means that the list has a continuation, so the reader is told that the
    // cards are not the whole membership.
    if (app.members_cursor) list.push(muted("Показан не весь состав (лимит 500 участников)", 11));
    content.push(std::move(list));
  }
  // The same condition that leads to the "not loaded or empty" line above, so the hint appears
  // together with it and never beside a loading or error line.
  if (app.members.empty() && !app.chat_info_requested && !app.chat_info_error) {
    content.push(muted("Нажмите «Участники» ещё раз после загрузки чата.", 11));
  }
}

}  // namespace

// An empty role and "none" are different cases: the first means that no role was given, the second
// that there is no access. A role not listed here is shown as received, so a new one still gets a
// label.
std::string role_label(std::string_view role) {
  if (role.empty()) return "роль не указана";
  if (role == "none") return "нет доступа";
  if (role == "owner") return "владелец";
  if (role == "guest") return "гость";
  if (role == "member") return "участник";
  if (role == "manager") return "менеджер";
  return std::string(role);
}

View alert_box(std::string text) {
  return U::container(U::text(std::move(text)).size(12).color(palette::error_text))
      .padding(ui::Padding(6, 9))
      .style(alert_box_style);
}

// The helpers append to the same `content` column, so the order of the calls is the order on
// screen. The error and info lines are independent and can both appear, after the members and each
// cut to 160.
View chat_info_panel_view(const App& app) {
  auto content = U::column().spacing(8).width(ui::Fill);
  push_info_block(app, content);
  content.push(actions_row(app));
  push_members(app, content);
  if (app.error_line) content.push(alert_box(truncate_with_ellipsis(*app.error_line, 160)));
  if (app.info_line) {
    content.push(
        U::container(
            U::text(truncate_with_ellipsis(*app.info_line, 160)).size(12).color(palette::success_text))
            .padding(ui::Padding(5, 9))
            .style(subtle_box_style));
  }
  auto header = U::row(U::text("О чате " + app.open_dialog_id.value_or("")).size(16).color(palette::text),
                       U::horizontal_space(),
                       U::button(U::text("К чату").size(12))
                           .padding(ui::Padding(5, 10))
                           .button_style(chip_button(false))
                           .on_press(msg::CloseChatInfo{}))
                    .center_y()
                    .width(ui::Fill);
  // The header stays outside the scrollable, so the "К чату" button remains in reach however long
  // the member list is.
  return U::column(std::move(header), U::scrollable(std::move(content)).id("chat-info-scroll"))
      .padding(16)
      .spacing(10)
      .width(ui::Fill)
      .height(ui::Fill)
      .id("chat-info-panel");
}

}  // namespace qov::views
