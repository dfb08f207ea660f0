// The forward dialog: the recent chats filtered locally and the employees found by a search, then the
// confirmed recipient with "Назад" and "Переслать", and the progress of the forward.
#include "app/field_keys.hpp"
#include "app/rules.hpp"
#include "util/text_time.hpp"
#include "views/input_messages.hpp"
#include "views/one_line.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {

namespace {

using U = ui::Ui<UiMessage>;

// An empty message gives a button that emits nothing. With `secondary` false the button keeps the
// default style, which sets the main action apart.
View plain_button(const char* label, std::optional<UiMessage> message, bool secondary = true) {
  auto b = U::button(U::text(label)).padding(ui::Padding(5, 10)).on_press_maybe(std::move(message));
  if (secondary) b.button_style(secondary_button_style);
  return b;
}

View muted(const char* s) {
  return U::text(s).color(palette::muted_text);
}

}  // namespace

// Takes the candidates by value because each row moves the dialog id out of its candidate into the
// press message. Rows are appended to `column`, which is also returned.
View& build_list_rows(View& column, std::vector<ForwardCandidate> candidates) {
  for (ForwardCandidate& c : candidates) {
    // The label copies the id before on_press moves it away; building the message first would
    // leave the brackets empty.
    column.push(
        U::button(U::text(one_line(c.title, 60) + " (id " + c.dialog_id + ")").size(13).color(palette::text))
            .padding(ui::Padding(8, 10))
            .width(ui::Fill)
            .button_style(list_row_button(false))
            .on_press(msg::ForwardPickRecipient{std::move(c.dialog_id)}));
  }
  return column;
}

// Shows one of two steps under a common heading: with a recipient chosen, the confirmation,
// otherwise the filter, the employee search and the candidate list. Going back and forth happens
// through messages that change the forward state, not here.
View forward_dialog_view(const App& app) {
  const ForwardState& f = app.forward;
  // A missing source message is shown as #0. While a forward is being sent the cancel button
  // carries no message, so the dialog cannot be closed from it.
  auto dialog =
      U::column(U::row(U::text("Переслать сообщение #" + std::to_string(f.source_message.value_or(0)))
                           .size(16)
                           .color(palette::text),
                       U::horizontal_space(),
                       plain_button("Отмена",
                                    f.sending ? std::nullopt : std::optional<UiMessage>(msg::ForwardClose{})))
                    .center_y()
                    .width(ui::Fill))
          .spacing(10)
          .padding(16)
          .width(ui::Fill)
          .height(ui::Fill)
          .id("forward-dialog");
  if (f.forward_error) dialog.push(U::text(*f.forward_error).color(palette::error_text));

  if (f.recipient) {
    dialog.push(U::text("Получатель (" + std::string(f.recipient->employee ? "сотрудник" : "чат") +
                        "): " + f.recipient->title + " · id " + f.recipient->dialog_id));
    // During sending the progress text replaces both buttons, so neither a second send nor a step
    // back can start from here.
    if (f.sending) {
      dialog.push(U::text("Пересылаем…"));
    } else {
      dialog.push(U::row(plain_button("Назад", UiMessage(msg::ForwardBack{})),
                         plain_button("Переслать", UiMessage(msg::ForwardSend{}), false))
                      .spacing(8));
    }
    // The early return keeps the filter, the search and the lists out of the confirmation step.
    return dialog;
  }

  dialog.push(U::text_input(kForwardFilterKey, "Фильтр по чатам", f.recipient_filter)
                  .size(14)
                  .padding(8)
                  .on_input(forward_filter_changed));
  dialog.push(U::row(U::text_input("forward-search", "Имя сотрудника (от 2 символов)", f.search_text)
                         .size(14)
                         .padding(8)
                         .width(ui::Fill)
                         .on_input(forward_search_changed)
                         .on_submit(msg::ForwardSearch{}),
                     plain_button("Найти", f.pending_search ? std::nullopt
                                                            : std::optional<UiMessage>(msg::ForwardSearch{})))
                  .spacing(8)
                  .center_y());

  // Computed before the employee section because forward_user_candidates also reads the chats.
  // They are moved into rows only at the end, after that call and the check for an empty list.
  std::vector<ForwardCandidate> chats = forward_chat_candidates(app.chats, f.recipient_filter);
  auto list = U::column().spacing(3).width(ui::Fill);
  // One state is shown at a time: a running search hides an earlier error or result, and an error
  // hides the results. Before the first search none of the branches applies, and the list starts
  // with the recent chats.
  if (f.pending_search) {
    list.push(muted("Поиск…"));
  } else if (f.search_error) {
    list.push(U::text(*f.search_error).color(palette::error_text));
  } else if (f.searched_query) {
    std::vector<ForwardCandidate> users =
        forward_user_candidates(f.found_users, app.own_user ? app.own_user->id : 0, chats);
    // The heading is chosen before the candidates are moved into the rows.
    list.push(muted(users.empty() ? "Других сотрудников не найдено" : "Сотрудники"));
    build_list_rows(list, std::move(users));
  }
  list.push(muted("Недавние чаты"));
  if (chats.empty()) list.push(muted("Ничего не найдено"));
  build_list_rows(list, std::move(chats));
  dialog.push(U::scrollable(std::move(list)).id("forward-list"));
  return dialog;
}

}  // namespace qov::views
