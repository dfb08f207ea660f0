#pragma once
// The scrolling list of the open dialog: the load-older row, the empty notice, a date chip before each new
// local day, and one row per message. Addressed as "message-scroll" by the update step's scroll tasks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/records.hpp"
#include "ui/element.hpp"
#include "util/text_time.hpp"
#include "views/theme.hpp"

namespace qov::views {

inline constexpr const char* kMessageScrollId = "message-scroll";

template <class M>
ui::Element<M> centred(ui::Element<M> middle) {
  using U = ui::Ui<M>;
  return U::row(U::horizontal_space(), std::move(middle), U::horizontal_space()).width(ui::Fill);
}

template <class M>
ui::Element<M> date_chip(std::string label) {
  using U = ui::Ui<M>;
  return centred<M>(U::container(U::text(std::move(label)).size(11).color(palette::muted_text))
                        .padding(ui::Padding(3, 10))
                        .style(subtle_box_style));
}

// The order the list draws: the portal's messages as the list keeps them (ascending id), then the messages
// still being sent in the order they were sent. Their negative ids sort them before everything else, and a
// message just sent must not appear above the history.
std::vector<const ChatMessage*> display_order(std::span<const ChatMessage> messages);

// `load_older` is the message of the load-older button; `row` builds one message's element.
template <class M, class RowFn>
ui::Element<M> message_list(std::span<const ChatMessage> list, bool more_history, bool loading_older,
                            std::int64_t now_ms, M load_older, RowFn&& row) {
  const std::vector<const ChatMessage*> messages = display_order(list);
  using U = ui::Ui<M>;
  auto column = U::column().spacing(6).padding(ui::Padding(12, 16)).width(ui::Fill);
  if (more_history) {
    if (loading_older) {
      column.push(centred<M>(U::text("Загрузка...").size(12).color(palette::muted_text)));
    } else {
      column.push(centred<M>(U::button(U::text("Показать более ранние").size(12))
                                 .padding(ui::Padding(5, 10))
                                 .button_style(secondary_button_style)
                                 .on_press(std::move(load_older))));
    }
  }
  if (messages.empty()) {
    column.push(U::container(U::text("Сообщений пока нет").size(13).color(palette::muted_text))
                    .width(ui::Fill)
                    .center_x()
                    .padding(20));
  }
  std::string previous;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    std::string label = format_date(messages[i]->date, now_ms);
    if (i == 0 || label != previous) column.push(date_chip<M>(label));
    previous = std::move(label);
    column.push(row(*messages[i]));
  }
  return U::container(U::scrollable(std::move(column)).id(kMessageScrollId)).width(ui::Fill).height(ui::Fill);
}

}  // namespace qov::views
