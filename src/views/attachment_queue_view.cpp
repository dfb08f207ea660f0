// The attachment queue above the composer: the target chat, each queued file with its size and state,
// "Отправить файлы", the cancel button and a remove button per file.
#include <algorithm>

#include "app/rules.hpp"
#include "util/text_time.hpp"
#include "views/media_texts.hpp"
#include "views/one_line.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {

namespace {

using U = ui::Ui<UiMessage>;

bool is_sending(const AttachmentEntry& e) {
  return std::holds_alternative<attachment::Sending>(e.state);
}

// Needs an open dialog: the id is dereferenced without a test, and `attachment_queue_view` returns
// before calling this when there is none. The main list is searched before the folder list, and a
// chat in neither yields an empty title, leaving just the id in the header.
std::string open_chat_title(const App& app) {
  for (const auto* list : {&app.chats, &app.folder_chats}) {
    for (const Chat& c : *list) {
      if (c.dialog_id == *app.open_dialog_id) return one_line(c.title, 38);
    }
  }
  return {};
}

// `any_sending` describes the whole queue, not this entry: one file being sent takes the remove
// button off all rows, including waiting and failed ones.
View entry_row(const AttachmentEntry& e, bool any_sending) {
  auto row = U::row(U::text(one_line(e.file.name)).size(12).width(ui::Fill),
                    U::text(file_size_text(e.file.size)).size(11).color(palette::muted_text))
                 .spacing(6)
                 .center_y()
                 .width(ui::Fill);
  if (is_sending(e)) {
    row.push(U::text("Отправка…").size(12));
  } else if (const auto* f = std::get_if<attachment::Failed>(&e.state)) {
    row.push(U::text(f->error).size(12).color(palette::error_text));
  }
  if (!any_sending) {
    row.push(small_button("Убрать", UiMessage(msg::Attachments{att_action::Remove{e.entry_id}})));
  }
  return row;
}

}  // namespace

std::optional<View> attachment_queue_view(const App& app) {
  const AttachmentQueue& q = app.attachments;
  const bool picking = !q.picks_in_flight.empty();
  // A status line or a running file pick is enough to show the block with no entries; nullopt
  // means that there is nothing to tell or no dialog to send to.
  if (!app.open_dialog_id || (q.entries.empty() && !picking && !q.status)) return std::nullopt;
  const bool any_sending = std::any_of(q.entries.begin(), q.entries.end(), is_sending);

  auto header = U::row(U::text("Кому: " + open_chat_title(app) + " (" + *app.open_dialog_id + ")")
                           .size(13)
                           .width(ui::Fill))
                    .spacing(6)
                    .center_y()
                    .width(ui::Fill);
  if (picking) header.push(U::text("Выбор файлов…").size(12));
  // Send carries the queue counter as it was when this button was built, so the handler receives
  // that value even if the queue has changed since.
  if (!q.entries.empty() && can_start_attachments(app)) {
    header.push(U::button(U::text("Отправить файлы (" + std::to_string(q.entries.size()) + ")").size(12))
                    .padding(ui::Padding(5, 10))
                    .button_style(primary_button_style)
                    .on_press(msg::Attachments{att_action::Send{q.counter}}));
  }
  // Both buttons emit the same CancelRest and differ in label alone. A single entry that is
  // already being sent gets neither, as there is no rest to cancel; three entries with one being
  // sent get "Отменить остальные".
  if (!any_sending) {
    header.push(small_button("Отмена", UiMessage(msg::Attachments{att_action::CancelRest{}})));
  } else if (q.entries.size() > 1) {
    header.push(small_button("Отменить остальные", UiMessage(msg::Attachments{att_action::CancelRest{}})));
  }

  auto column = U::column(std::move(header)).spacing(3).width(ui::Fill);
  if (q.status) column.push(U::text(*q.status).size(12).color(palette::error_text));
  if (!q.entries.empty()) {
    auto list = U::column().spacing(2).width(ui::Fill);
    for (const AttachmentEntry& e : q.entries) list.push(entry_row(e, any_sending));
    // Shrink with a maximum lets a short queue take just the height it needs, while a long one
    // stops at 105 and scrolls.
    column.push(
        U::scrollable(std::move(list)).max_height(105).height(ui::Shrink).id("attachment-queue-list"));
  }
  return U::container(std::move(column))
      .padding(6)
      .width(ui::Fill)
      .style(subtle_box_style)
      .id("attachment-queue");
}

}  // namespace qov::views
