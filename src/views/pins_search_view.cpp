// The pins panel and the in-chat search panel of the open dialog.
#include <algorithm>

#include "app/field_keys.hpp"
#include "bbcode/bbcode.hpp"
#include "util/text_time.hpp"
#include "util/utf8.hpp"
#include "views/input_messages.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {

namespace {

using U = ui::Ui<UiMessage>;

View small_text(std::string s, ui::Color c) {
  return U::text(std::move(s)).size(12).color(c);
}

// Scans the loaded messages for the pinned one. A pin whose message is not loaded, or is marked
// deleted, gets the generic caption with its id, so it can still be pressed.
std::string pin_caption(const App& app, std::int64_t id) {
  for (const ChatMessage& m : app.messages) {
    if (m.id == id && !m.deleted) {
      // Markup is removed before the cut, so the limit of 48 is spent on visible text and no tag
      // is split.
      return "#" + std::to_string(id) + ": " + truncate_with_ellipsis(bbcode_to_plain_text(m.text), 48);
    }
  }
  return "Открыть сообщение #" + std::to_string(id);
}

// Adds a heading and one row per pinned id, in the order given. `personal` decides whether rows
// get the remove button.
void push_section(const App& app, View& column, const char* name, const std::vector<std::int64_t>& ids,
                  bool personal) {
  // The number counts the ids at hand, so when more personal pins exist on further pages it covers
  // only the loaded ones.
  column.push(small_text(std::string(name) + " (" + std::to_string(ids.size()) + ")", palette::accent));
  // After an error an empty list does not prove that there are no pins, so the line is left out
  // and the error above speaks for both sections.
  if (ids.empty() && !app.pins.error)
    column.push(small_text("Нет закреплённых сообщений", palette::muted_text));
  for (std::int64_t id : ids) {
    auto row = U::row().spacing(5);
    // In lock dialog mode the remove button disappears, but the jump button stays.
    if (personal && !app.lock_dialog_mode) {
      row.push(small_button("Убрать из личных", UiMessage(msg::PinMessage{id, true, false})));
    }
    row.push(small_button(pin_caption(app, id), UiMessage(msg::JumpToMessage{id})));
    column.push(std::move(row));
  }
}

}  // namespace

// Both sections are drawn even when there is an error, so ids already loaded remain reachable
// beneath it. The header stays outside the scrollable part, which keeps "Скрыть" in view while the
// list scrolls.
std::optional<View> pins_panel_view(const App& app) {
  if (!app.pins_open) return std::nullopt;
  auto content = U::column().spacing(3);
  if (app.pins.error) content.push(small_text(*app.pins.error, palette::error_text));
  push_section(app, content, "Личные", app.pins.personal_ids, true);
  // Tells the reader that the personal list above is incomplete; it is placed before the shared
  // section so that it reads as part of the personal one.
  if (app.pins.personal_has_next) {
    content.push(small_text("Показана первая страница личных закреплений", palette::muted_text));
  }
  push_section(app, content, "Общие", app.pins.shared_ids, false);
  auto header = U::row(small_text("Закреплённые", palette::text), U::horizontal_space(),
                       small_button("Скрыть", UiMessage(msg::ClosePins{})))
                    .center_y();
  return U::container(
             U::column(std::move(header), U::scrollable(std::move(content)).height(160).id("pins-scroll"))
                 .spacing(4))
      .padding(8)
      .width(ui::Fill)
      .style(subtle_box_style)
      .id("pins-panel");
}

// Shows the query field and, beneath it, the state of the search followed by its results. The
// running line and the error do not suppress results still held in the state.
std::optional<View> chat_search_panel_view(const App& app) {
  if (!app.chat_search_open) return std::nullopt;
  const ChatSearchState& s = app.chat_search;
  auto header = U::row(small_text("Поиск в чате", palette::accent), U::horizontal_space(),
                       small_button("Закрыть", UiMessage(msg::CloseChatSearch{})))
                    .center_y();
  auto input = U::text_input(kChatSearchKey, "Поиск по сообщениям чата", s.query)
                   .size(13)
                   .padding(6)
                   .on_input(chat_search_changed);
  auto results = U::column().spacing(2);
  if (app.chat_search_running) results.push(small_text("Поиск...", palette::muted_text));
  if (s.error) results.push(small_text("Ошибка: " + *s.error, palette::error_text));
  // Needs a finished search without an error and at least 2 characters, so a single typed letter
  // does not claim that nothing matched.
  if (!app.chat_search_running && !s.error && utf8_count(s.query) >= 2 && s.results.empty()) {
    results.push(small_text("Ничего не найдено", palette::muted_text));
  }
  // Caps the rows because this column does not scroll: of 35 results the first 20 are drawn.
  const std::size_t shown = std::min<std::size_t>(s.results.size(), 20);
  for (std::size_t i = 0; i < shown; ++i) {
    const ChatMessage& m = s.results[i];
    results.push(small_button("#" + std::to_string(m.id) + " " + format_message_time(m.date) + ": " +
                                  truncate_with_ellipsis(bbcode_to_plain_text(m.text), 70),
                              UiMessage(msg::JumpToMessage{m.id})));
  }
  return U::container(U::column(std::move(header), std::move(input), std::move(results)).spacing(4))
      .padding(8)
      .width(ui::Fill)
      .style(subtle_box_style)
      .id("chat-search-panel");
}

}  // namespace qov::views
