#pragma once
// The strip of chat-folder tabs above the chat list: three to a row, the selected one highlighted.
#include <string>
#include <string_view>
#include <utility>

#include "ui/element.hpp"
#include "views/chat_texts.hpp"
#include "views/theme.hpp"

namespace qov::views {

// `tabs` holds entries with `code`, `title` and an optional `unread`; `highlighted` is the selected code,
// empty when a personal folder is selected; `select(id)` makes a tab's message.
template <class M, class Tabs, class SelectFn>
ui::Element<M> folder_tabs(const Tabs& tabs, std::string_view highlighted, SelectFn&& select) {
  using U = ui::Ui<M>;
  auto strip = U::column().spacing(4);
  std::optional<ui::Element<M>> line;
  std::size_t in_line = 0;
  for (const auto& tab : tabs) {
    if (!line) line = U::row().spacing(4).center_y();
    line->push(U::button(U::text(folder_tab_label(tab.title, tab.unread)).size(11))
                   .padding(ui::Padding(4, 8))
                   .button_style(chip_button(!highlighted.empty() && tab.code == highlighted))
                   .on_press(select(tab.code)));
    if (++in_line == 3) {
      strip.push(std::move(*line));
      line.reset();
      in_line = 0;
    }
  }
  if (line) strip.push(std::move(*line));
  return strip;
}

}  // namespace qov::views
