// The new-chat dialog: the employee search, and in group mode the title, the selection and "Создать".
#include <algorithm>

#include "app/field_keys.hpp"
#include "util/text_time.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"
#include "views/input_messages.hpp"
#include "views/one_line.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {

namespace {

using U = ui::Ui<UiMessage>;

// An empty message leaves the tab without a press action. The already active "Личный диалог" tab
// is built that way, so pressing it emits nothing.
View tab(const char* label, bool selected, std::optional<UiMessage> message) {
  return U::button(U::text(label).size(12))
      .padding(ui::Padding(4, 12))
      .button_style(chip_button(selected))
      .on_press_maybe(std::move(message));
}

// The title input and the create button of group mode. The button is always drawn; only its style
// and its press action depend on whether the chat can be created.
View group_section(const App& app) {
  const NewChatState& nc = app.new_chat;
  // Both conditions are needed: at least one selected person and a title that is not blank. A
  // title of spaces alone leaves the button inactive.
  const bool can_create = !nc.selected.empty() && !is_blank(nc.title);
  auto create = U::button(U::text("Создать").size(13)).padding(ui::Padding(8, 14));
  if (can_create) {
    create.button_style(primary_button_style).on_press(msg::NewChatCreate{});
  } else {
    create.button_style(secondary_button_style);
  }
  return U::column(U::row(U::text_input(kNewChatTitleKey, "Название группового чата", nc.title)
                              .size(13)
                              .padding(8)
                              .width(ui::Fill)
                              .on_input(new_chat_title_changed),
                          std::move(create))
                       .spacing(8)
                       .center_y())
      .spacing(6);
}

// Below the list, so that a pick never moves the rows under the pointer.
std::optional<View> selected_chips(const App& app) {
  const NewChatState& nc = app.new_chat;
  // Chips belong to group mode only. An empty selection gives no view at all, so the dialog does
  // not reserve an empty row.
  if (!app.new_chat_group_mode || nc.selected.empty()) return std::nullopt;
  auto chips = U::row().spacing(4);
  // The cap limits what is drawn, not what is selected: with 11 people selected, the first 8 get
  // chips and the other 3 stay selected without one.
  const std::size_t shown = std::min<std::size_t>(nc.selected.size(), 8);
  for (std::size_t i = 0; i < shown; ++i) {
    const User& u = nc.selected[i];
    // A chip sends the whole User, while a row of the result list sends just the id.
    chips.push(U::button(U::text(one_line(u.name, 18) + " ×").size(11).color(palette::white))
                   .padding(ui::Padding(3, 8))
                   .button_style(chip_button(true))
                   .on_press(msg::NewChatToggleMember{u}));
  }
  return chips;
}

// The id tells apart people with the same name. Name "Анна", position "инженер" and id 7 give
// "Анна — инженер (id 7)"; without a position the dash is dropped too. The text is flattened and
// cut as a whole, so the limit of 80 covers the id as well.
std::string found_label(const User& u) {
  const std::string id = std::to_string(u.id);
  std::string label = u.work_position.empty() ? u.name + " (id " + id + ")"
                                              : u.name + " — " + u.work_position + " (id " + id + ")";
  return one_line(label, 80);
}

}  // namespace

// Builds the whole dialog from `App` on each call and keeps no state of its own. Status lines are
// pushed into the same scrollable column as the results, so they appear beneath any rows still
// present in nc.found.
View new_chat_dialog_view(const App& app) {
  const NewChatState& nc = app.new_chat;
  auto title_row =
      U::row(U::text("Новый чат / поиск сотрудников").size(16).color(palette::text), U::horizontal_space(),
             U::button(U::text("Закрыть").size(12))
                 .padding(ui::Padding(5, 10))
                 .button_style(secondary_button_style)
                 .on_press(msg::NewChatClose{}))
          .center_y();
  // In group mode the title row replaces both tabs, so this view then offers no tab leading back
  // to the personal mode.
  View mode = app.new_chat_group_mode
                  ? group_section(app)
                  : U::column(U::row(tab("Личный диалог", true, std::nullopt),
                                     tab("Групповой чат", false, UiMessage(msg::NewChatGroupMode{})))
                                  .spacing(6))
                        .spacing(6);

  auto list = U::column().spacing(4);
  for (const User& u : nc.found) {
    // Selection is matched by id, so a row stays marked even when the other fields of the two User
    // records differ.
    const bool selected =
        std::any_of(nc.selected.begin(), nc.selected.end(), [&](const User& s) { return s.id == u.id; });
    list.push(U::button(U::text(found_label(u)).size(14).color(palette::text))
                  .padding(ui::Padding(8, 10))
                  .width(ui::Fill)
                  .button_style(list_row_button(selected))
                  .on_press(msg::NewChatPickUser{u.id}));
  }
  // The minimum is counted in characters, not bytes: two Cyrillic letters take four bytes but
  // count as 2.
  const std::size_t chars = utf8_count(nc.query);
  if (app.new_chat_searching) list.push(U::text("Поиск...").size(12).color(palette::muted_text));
  if (nc.error) list.push(U::text("Ошибка: " + *nc.error).size(12).color(palette::error_text));
  // An empty result means "nothing found" only after the search has ended without an error and for
  // a query long enough to run. Two spaces count as 2 characters but are blank, so they bring up
  // neither this line nor the hint below.
  if (!app.new_chat_searching && !nc.error && !is_blank(nc.query) && chars >= 2 && nc.found.empty()) {
    list.push(U::text("Ничего не найдено").size(12).color(palette::muted_text));
  }
  if (chars < 2) list.push(U::text("Введите минимум 2 символа").size(12).color(palette::muted_text));

  auto dialog = U::column(std::move(title_row), std::move(mode),
                          U::text_input(kNewChatQueryKey, "Имя сотрудника (минимум 2 символа)", nc.query)
                              .size(14)
                              .padding(10)
                              .on_input(new_chat_query_changed),
                          U::scrollable(std::move(list)).id("new-chat-list"));
  if (auto chips = selected_chips(app)) dialog.push(std::move(*chips));
  dialog.push(U::text(app.new_chat_group_mode ? "Нажмите на сотрудников, чтобы добавить/убрать их из чата."
                                              : "Личный диалог откроется по нажатию на сотрудника.")
                  .size(11)
                  .color(palette::muted_text));
  return std::move(dialog).spacing(10).padding(16).width(ui::Fill).height(ui::Fill).id("new-chat-dialog");
}

}  // namespace qov::views
