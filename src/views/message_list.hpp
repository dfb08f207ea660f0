#pragma once
// The scrolling list of the open dialog: the load-older row, the empty notice (or the loading text while
// the dialog's messages have not arrived yet), a date chip before each new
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

// The keys of the list's rows: a message row is named by its message id, so the view can stand on it and
// a jump can find it.
inline constexpr std::uint64_t kLoadOlderRowKey = 0x8000'0000'0000'0001ull;
inline constexpr std::uint64_t kEmptyNoticeRowKey = 0x8000'0000'0000'0002ull;
inline constexpr std::uint64_t kLoadingRowKey = 0x8000'0000'0000'0003ull;
inline std::uint64_t message_row_key(std::int64_t message_id) {
  return static_cast<std::uint64_t>(message_id);
}

// `awaiting`: neither the cache nor the portal has answered for this dialog yet, so an empty list is not
// known to be empty. `load_older` is the message of the load-older button; `row` builds one message's
// element. Rows are built
// only near the visible part, so `row` and `list` must outlive the tree (the tree is rebuilt after every
// change of the state they come from).
template <class M, class RowFn>
ui::Element<M> message_list(std::span<const ChatMessage> list, bool more_history, bool loading_older,
                            bool awaiting, std::int64_t now_ms, M load_older, RowFn&& row) {
  auto messages = std::make_shared<const std::vector<const ChatMessage*>>(display_order(list));
  using U = ui::Ui<M>;
  std::vector<std::uint64_t> head;
  if (more_history) head.push_back(kLoadOlderRowKey);
  if (messages->empty()) head.push_back(awaiting ? kLoadingRowKey : kEmptyNoticeRowKey);
  const std::size_t count = head.size() + messages->size();
  auto build = [head, messages, loading_older, now_ms, load_older = std::move(load_older),
                row = std::forward<RowFn>(row)](std::size_t i) -> ui::Element<M> {
    if (i < head.size() && head[i] == kLoadOlderRowKey) {
      if (loading_older) return centred<M>(U::text("Загрузка...").size(12).color(palette::muted_text));
      return centred<M>(U::button(U::text("Показать более ранние").size(12))
                            .padding(ui::Padding(5, 10))
                            .button_style(secondary_button_style)
                            .on_press(load_older));
    }
    if (i < head.size()) {
      const char* notice = head[i] == kLoadingRowKey ? "Загрузка..." : "Сообщений пока нет";
      return U::container(U::text(notice).size(13).color(palette::muted_text))
          .width(ui::Fill)
          .center_x()
          .padding(20);
    }
    // A date chip before each new local day, built with the row it stands above.
    const std::size_t k = i - head.size();
    const ChatMessage& m = *(*messages)[k];
    std::string label = format_date(m.date, now_ms);
    if (k > 0 && format_date((*messages)[k - 1]->date, now_ms) == label) return row(m);
    return U::column(date_chip<M>(std::move(label)), row(m)).spacing(6).width(ui::Fill);
  };
  auto key = [head, messages](std::size_t i) -> ui::RowKey {
    if (i < head.size()) return {head[i], false};
    return {message_row_key((*messages)[i - head.size()]->id), true};
  };
  auto column = U::lazy_column(count, std::move(build), std::move(key), 64)
                    .spacing(6)
                    .padding(ui::Padding(12, 16))
                    .width(ui::Fill);
  return U::container(U::scrollable(std::move(column)).id(kMessageScrollId)).width(ui::Fill).height(ui::Fill);
}

}  // namespace qov::views
