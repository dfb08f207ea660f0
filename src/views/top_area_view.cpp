// The band under the chat header: rename editor, the pending question, the edit or reply banner, the pins
// and search panels, and the window's error and information lines.
#include "app/field_keys.hpp"
#include "bbcode/bbcode.hpp"
#include "util/text_time.hpp"
#include "views/input_messages.hpp"
#include "views/one_line.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {

namespace {

using U = ui::Ui<UiMessage>;

// confirm points at a string literal, so it stays valid after text has been moved out.
struct Question {
  std::string text;
  const char* confirm;
};

// Three alternatives are recognised by type and whatever remains gets the read-all question. A new
// kind of confirmation therefore needs its own branch before the last return.
Question question_of(const App& app, const PendingConfirmation& p) {
  if (const auto* d = std::get_if<confirm::DeleteMessage>(&p)) {
    return {"Удалить сообщение #" + std::to_string(d->request.message_id) + "?", "Удалить"};
  }
  if (std::holds_alternative<confirm::LeaveChat>(p)) return {"Выйти из чата / скрыть диалог?", "Да"};
  if (std::holds_alternative<confirm::DeleteChat>(p)) return {"Удалить чат для всех участников?", "Удалить"};
  // The count is taken from app and not from p, so it shows the number of candidates at the time
  // of drawing.
  return {"Прочитать " + std::to_string(app.read_all_candidates.size()) +
              " чатов из локального списка? Задачи и секции вне recent не входят.",
          "Прочитать"};
}

// An edit outranks a reply: if both are set, only the edit is shown and the button cancels the
// edit. With neither set there is no banner.
std::optional<View> banner(const App& app) {
  std::string text;
  // Starts with the edit case; the reply branch replaces it, and the last branch returns before it
  // is used.
  UiMessage cancel = msg::CancelEdit{};
  if (app.edit_target) {
    text = "Редактирование сообщения #" + std::to_string(*app.edit_target);
  } else if (app.reply_to) {
    const ChatMessage* target = nullptr;
    // The message replied to need not be in the loaded list. target then stays null and the banner
    // falls back to the message number.
    for (const ChatMessage& m : app.messages) {
      if (m.id == *app.reply_to) {
        target = &m;
        break;
      }
    }
    // The markup is removed before the cut, so the limit of 60 applies to readable text and cannot
    // split a tag. An empty author name is replaced by a general word.
    text = target != nullptr ? "Ответ для " +
                                   (target->author_name.empty() ? std::string("сообщения")
                                                                : one_line(target->author_name, 40)) +
                                   ": " + truncate_with_ellipsis(bbcode_to_plain_text(target->text), 60)
                             : "Ответ на сообщение #" + std::to_string(*app.reply_to);
    cancel = msg::CancelReply{};
  } else {
    return std::nullopt;
  }
  return U::row(U::text(std::move(text)).size(12).color(palette::accent), U::horizontal_space(),
                small_button("Отмена", std::move(cancel)))
      .spacing(6)
      .center_y()
      .width(ui::Fill);
}

// The cut to 120 affects only what is drawn; the caller's string is left as it is. The id is given
// by the caller, so the error and information lines can be told apart.
View line(const std::string& text, ui::Color color, ui::ContainerStyleFn style, UiMessage dismiss,
          const char* id) {
  return U::container(U::row(U::text(truncate_with_ellipsis(text, 120)).size(12).color(color),
                             U::horizontal_space(), small_button("×", std::move(dismiss)))
                          .center_y()
                          .width(ui::Fill))
      .padding(ui::Padding(5, 9))
      .width(ui::Fill)
      .style(style)
      .id(id);
}

}  // namespace

// Each part is tested on its own, so several can show at once, and the order of the pushes is
// their order on screen.
View chat_top_area_view(const App& app) {
  auto column = U::column().spacing(4).width(ui::Fill);
  // Only the presence of the optional counts: an empty string still shows the editor, so the user
  // can clear the field while typing. Submitting the field and pressing the save button send the
  // same message.
  if (app.rename_text) {
    column.push(U::row(U::text_input(kRenameKey, "Новое название чата", *app.rename_text)
                           .size(13)
                           .padding(6)
                           .width(ui::Fill)
                           .on_input(rename_changed)
                           .on_submit(msg::RenameSubmit{}),
                       small_button("Сохранить", UiMessage(msg::RenameSubmit{})),
                       small_button("Отмена", UiMessage(msg::RenameCancel{})))
                    .spacing(6)
                    .center_y());
  }
  if (app.pending_confirmation) {
    Question q = question_of(app, *app.pending_confirmation);
    // The message carries a copy of the confirmation drawn here, so the answer refers to the
    // question the user saw, even if the pending one changes before the message is handled.
    column.push(U::row(U::text(std::move(q.text)).size(12).color(palette::text), U::horizontal_space(),
                       small_button(q.confirm, UiMessage(msg::ConfirmPending{*app.pending_confirmation})),
                       small_button("Отмена", UiMessage(msg::CancelPending{})))
                    .spacing(6)
                    .center_y()
                    .width(ui::Fill));
  }
  column.push(banner(app));
  column.push(pins_panel_view(app));
  column.push(chat_search_panel_view(app));
  if (app.error_line) {
    column.push(
        line(*app.error_line, palette::error_text, error_banner_style, msg::DismissError{}, "error-line"));
  }
  if (app.info_line) {
    column.push(
        line(*app.info_line, palette::success_text, info_banner_style, msg::DismissInfo{}, "info-line"));
  }
  return column;
}

}  // namespace qov::views
