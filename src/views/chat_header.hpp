/*
 * Builds the chat pane's element trees from plain values, without reading the application state,
 * so the templates work for any message type M. `chat_header` turns facts, an optional avatar and
 * ready-made messages into the header element. `chat_pane_frame` then stacks such a header with
 * the top area, the message list and the composer, while `chat_pane_empty` fills the pane when
 * there is no dialog. Elements and messages are taken by value and moved into the tree, so the
 * caller hands over fresh ones for each build.
 */
#pragma once
// The chat pane's header band: avatar, title, subtitle, presence lines and the offline chip, then the
// action buttons.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/element.hpp"
#include "views/theme.hpp"

namespace qov::views {

// `group`, `muted` and `pinned` count only together with `found`. With the defaults the header
// offers "Без звука", "Закрепить" and "Скрыть", has no delete button and shows no offline chip.
struct ChatHeaderFacts {
  std::string title;
  std::string subtitle;
  std::vector<std::string> presence;
  bool found = false;
  bool group = false;  // a found chat whose kind is not "user"
  bool muted = false;
  bool pinned = false;
  bool online = true;
  bool pins_open = false;
  std::size_t pins_count = 0;
  bool search_open = false;
};

// One message per button, each moved into its button. `delete_chat` must be supplied for every
// chat but is used only for a found group.
template <class M>
struct ChatHeaderMessages {
  M chat_info, pins, search, rename, mute, pin_chat, leave, delete_chat;
};

template <class M>
ui::Element<M> chat_header(const ChatHeaderFacts& f, std::optional<ui::Element<M>> avatar,
                           ChatHeaderMessages<M> m) {
  using U = ui::Ui<M>;
  auto texts = U::column(U::text(f.title).size(15).color(palette::text),
                         U::text(f.subtitle).size(12).color(palette::muted_text))
                   .width(ui::Fill);
  // The lines go into a column of their own for their tighter spacing; without presence no empty
  // child is added.
  if (!f.presence.empty()) {
    auto lines = U::column().spacing(1);
    for (const std::string& l : f.presence) lines.push(U::text(l).size(11).color(palette::muted_text));
    texts.push(std::move(lines));
  }
  auto top = U::row().spacing(10).center_y().width(ui::Fill);
  if (avatar) top.push(std::move(*avatar));
  top.push(std::move(texts));
  if (!f.online) {
    top.push(U::container(U::text("нет связи, показан кэш").size(11).color(palette::error_text))
                 .padding(ui::Padding(2, 8))
                 .style(error_banner_style));
  }
  // Flags of a chat that was not found are ignored, so stale values cannot turn the labels into
  // "Включить звук" or "Открепить".
  const bool muted = f.found && f.muted;
  const bool pinned = f.found && f.pinned;
  // On a narrow pane the buttons wrap whole onto a second line instead of squeezing their labels.
  auto actions =
      U::wrap_row(small_button("Участники", std::move(m.chat_info)),
                  small_button(f.pins_open ? std::string("Скрыть закреплённые")
                                           : "Закреплённые (" + std::to_string(f.pins_count) + ")",
                               std::move(m.pins)),
                  small_button(f.search_open ? "Закрыть поиск" : "Поиск в чате", std::move(m.search)),
                  small_button("Переименовать", std::move(m.rename)),
                  small_button(muted ? "Включить звук" : "Без звука", std::move(m.mute)),
                  small_button(pinned ? "Открепить" : "Закрепить", std::move(m.pin_chat)),
                  small_button(f.found && f.group ? "Выйти" : "Скрыть", std::move(m.leave)))
          .spacing(6)
          .line_spacing(4)
          .width(ui::Fill);
  // Deleting for everyone is offered only for a found group. The row itself is added even when
  // empty, so the column has three children for any chat.
  auto danger = U::row();
  if (f.found && f.group) danger.push(small_button("Удалить чат для всех", std::move(m.delete_chat)));
  return U::column(std::move(top), std::move(actions), std::move(danger)).spacing(3).width(ui::Fill);
}

// The pane when no dialog is open.
template <class M>
ui::Element<M> chat_pane_empty() {
  using U = ui::Ui<M>;
  return U::container(U::column(U::text("Qov Zura").size(26).color(palette::text),
                                U::text("Выберите чат слева или начните новый личный/групповой чат.")
                                    .size(14)
                                    .color(palette::muted_text))
                          .spacing(8)
                          .align_x(ui::Align::Center))
      .width(ui::Fill)
      .height(ui::Fill)
      .center();
}

// The four bands of an open dialog.
template <class M>
ui::Element<M> chat_pane_frame(ui::Element<M> header, ui::Element<M> top_area, ui::Element<M> list,
                               ui::Element<M> composer) {
  using U = ui::Ui<M>;
  // The list goes in unwrapped, so it must bring its own width and height to take up the space the
  // other bands leave; those get full width here and no set height.
  return U::column(U::container(std::move(header))
                       .width(ui::Fill)
                       .padding(ui::Padding(8, 14))
                       .style(panel_style)
                       .id("chat-header"),
                   U::container(std::move(top_area)).width(ui::Fill).padding(ui::Padding(4, 12)),
                   std::move(list),
                   U::container(std::move(composer))
                       .width(ui::Fill)
                       .padding(ui::Padding(9, 14))
                       .style(panel_style)
                       .id("composer-band"))
      .width(ui::Fill)
      .height(ui::Fill);
}

}  // namespace qov::views
