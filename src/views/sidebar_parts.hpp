/*
 * Builds the sidebar element tree from a SidebarFacts snapshot and a set of messages and
 * callbacks. sidebar() puts a top column above a scrollable list, filters the source into a vector
 * of chat pointers, and gives a lazy column two closures that turn an index into a row and into a
 * key. The closures share the chat and tail vectors through shared_ptr, but the Chat objects and
 * the drafts map are only pointed at, so both must outlive the returned tree.
 */
#pragma once
// The sidebar: the signed-in user with sign-out, the chat search, the folder tabs, the list actions, the
// personal-folder section, the notification switches, and the chat list of the selected folder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "api/records.hpp"
#include "ui/element.hpp"
#include "util/text_time.hpp"
#include "views/chat_filter.hpp"
#include "views/chat_row.hpp"
#include "views/one_line.hpp"
#include "views/theme.hpp"

namespace qov::views {

// Decides which empty text and tail rows apply; only Server shows the folder's loading, error and
// next-page rows.
enum class SidebarMode { All, Server, Personal };

// Mostly views and pointers into data the caller owns, so filling one copies no chats. The string
// views are read only while sidebar() runs, whereas the elements of source and the drafts are read
// again whenever a row is built.
struct SidebarFacts {
  std::optional<std::string_view> own_name;
  std::string_view filter;
  // When true, the read-all button and the whole notification block, its error line included, are
  // left out.
  bool lock_dialog_mode = false;
  SidebarMode mode = SidebarMode::All;
  std::span<const Chat> source;                             // chats, folder page chats, or chats (personal)
  // Not captured by the row closures, so it may point at a set that lives only until sidebar()
  // returns.
  const std::unordered_set<std::string>* folder = nullptr;  // personal mode: the folder's dialog ids
  std::optional<std::string_view> open_dialog;
  // Limits the chat rows, not the source chats examined: chats that the filter skips do not use it
  // up.
  std::size_t visible = 200;
  bool folder_loading = false;
  bool folder_has_more = false;
  std::optional<std::string_view> folder_error;
  bool notify_enabled = false;
  bool notify_show_text = false;
  bool notify_sound = false;
  std::optional<std::string_view> notification_error;
  std::int64_t now_ms = 0;
  bool online = true;
  std::optional<std::string_view> cache_problem;
  std::optional<std::string_view> no_cache_notice;
  const std::map<std::string, std::string>* drafts = nullptr;  // dialog id -> unsent text
};

// The messages are moved into their controls, so one set serves one sidebar() call. avatar may be
// empty, which gives rows a null image; open_dialog is called for each chat row built and must be
// set.
template <class M>
struct SidebarHandlers {
  M logout, new_chat, retry, read_all, show_more, next_page, toggle_notifications, toggle_text, toggle_sound;
  std::function<M(std::string)> filter_changed;
  std::function<M(std::string)> open_dialog;
  std::function<ui::ImageHandle(const Chat&)> avatar;
};

// The empty-state text of a list that produced no row.
std::string_view sidebar_empty_text(const SidebarFacts& f);

template <class M>
ui::Element<M> sidebar_button(const char* label, M m, ui::Padding padding) {
  using U = ui::Ui<M>;
  return U::button(U::text(label).size(12))
      .padding(padding)
      .button_style(secondary_button_style)
      .on_press(std::move(m));
}

template <class M>
ui::Element<M> sidebar(const SidebarFacts& f, SidebarHandlers<M> h, ui::Element<M> tabs,
                       std::optional<ui::Element<M>> personal_section) {
  using U = ui::Ui<M>;
  auto header = U::row(U::text("Qov Zura").size(16).bold().color(palette::text), U::horizontal_space(),
                       U::text(f.own_name ? one_line(*f.own_name, 22) : std::string("—"))
                           .size(12)
                           .color(palette::muted_text),
                       sidebar_button<M>("Выйти", std::move(h.logout), ui::Padding(4, 8)))
                    .spacing(8)
                    .center_y()
                    .width(ui::Fill);
  auto search = U::text_input("chat-search", "Поиск по чатам", std::string(f.filter))
                    .width(ui::Fill)
                    .size(14)
                    .padding(ui::Padding(9, 11))
                    .input_style(text_input_style)
                    .on_input(std::move(h.filter_changed));
  auto actions = U::row(sidebar_button<M>("Новый чат", std::move(h.new_chat), ui::Padding(4, 10)),
                        sidebar_button<M>("Обновить", std::move(h.retry), ui::Padding(4, 10)))
                     .spacing(6)
                     .center_y();
  if (!f.lock_dialog_mode)
    actions.push(sidebar_button<M>("Прочитать все", std::move(h.read_all), ui::Padding(4, 10)));

  auto top = U::column(std::move(header)).spacing(10).padding(ui::Padding(12, 14)).width(ui::Fill);
  // Offline is told on every screen, also with no dialog open.
  if (!f.online) {
    top.push(U::container(U::text("нет связи, показан кэш").size(11).color(palette::error_text))
                 .padding(ui::Padding(2, 8))
                 .style(error_banner_style));
  }
  // The two notices are independent: none, one or both appear, the cache problem first.
  for (const auto& notice : {f.cache_problem, f.no_cache_notice}) {
    if (!notice) continue;
    top.push(U::container(U::text(std::string(*notice)).size(11).color(palette::error_text))
                 .padding(ui::Padding(2, 8))
                 .style(error_banner_style));
  }
  top.push(std::move(search));
  top.push(std::move(tabs));
  top.push(std::move(actions));
  top.push(std::move(personal_section));
  if (!f.lock_dialog_mode) {
    auto chip = [](std::string label, bool on, M m) {
      return U::button(U::text(std::move(label)).size(11))
          .padding(ui::Padding(3, 8))
          .button_style(chip_button(on))
          .on_press(std::move(m));
    };
    auto switches = U::row(chip(f.notify_enabled ? "Уведомления: вкл" : "Уведомления: выкл", f.notify_enabled,
                                std::move(h.toggle_notifications)))
                        .spacing(6)
                        .center_y();
    // While notifications are off the text and sound chips are not built, so their messages cannot
    // be sent from here.
    if (f.notify_enabled) {
      switches.push(chip(f.notify_show_text ? "Текст: вкл" : "Текст: выкл", f.notify_show_text,
                         std::move(h.toggle_text)));
      switches.push(
          chip(f.notify_sound ? "Звук: вкл" : "Звук: выкл", f.notify_sound, std::move(h.toggle_sound)));
    }
    top.push(std::move(switches));
    if (f.notification_error) {
      top.push(U::container(U::text("Уведомления: " + truncate_with_ellipsis(*f.notification_error, 80))
                                .size(10)
                                .color(palette::error_text))
                   .padding(ui::Padding(2, 4)));
    }
  }

  // Chat rows are built only near the visible part of the list; the rows after them are few and built now.
  auto chats = std::make_shared<std::vector<const Chat*>>();
  // Normalised once here, so the walk below does not repeat that work for every chat.
  const std::string query = normalize_chat_query(f.filter);
  ChatFilterState walk{f.source, f.folder};
  // walk carries the position in source from call to call. With visible at 200, 350 matches stop
  // the loop at 200, while 120 matches end it on the null result.
  while (chats->size() < f.visible) {
    const Chat* c = next_filtered_chat(walk, query);
    if (c == nullptr) break;
    chats->push_back(c);
  }
  auto tail = std::make_shared<std::vector<ui::Element<M>>>();
  const std::size_t rows = chats->size();
  // Looks one match further just to learn whether the button is needed: with visible at 200, 201
  // matches show it and exactly 200 do not. The chat found here is dropped, which costs nothing
  // because walk is not used again. The rows check also keeps the button away when visible is 0.
  if (rows > 0 && next_filtered_chat(walk, query) != nullptr) {
    tail->push_back(small_button("Показать ещё", std::move(h.show_more)));
  }
  if (rows == 0) {
    tail->push_back(
        U::container(U::text(std::string(sidebar_empty_text(f))).size(13).color(palette::muted_text))
            .padding(12));
  }
  // The error can appear together with either row below it. Loading takes the place of the
  // next-page button, so another page cannot be requested from here while one is on its way.
  if (f.mode == SidebarMode::Server) {
    if (f.folder_error) {
      tail->push_back(
          U::container(
              U::text("Ошибка папки: " + std::string(*f.folder_error)).size(11).color(palette::error_text))
              .padding(8));
    }
    if (f.folder_loading) {
      tail->push_back(U::container(U::text("Загрузка...").size(12).color(palette::muted_text)).padding(8));
    } else if (f.folder_has_more) {
      tail->push_back(U::container(sidebar_button<M>("Загрузить ещё с портала", std::move(h.next_page),
                                                     ui::Padding(5, 10)))
                          .padding(8));
    }
  }
  // An owned copy, because build can run after this function has returned, when the view in f may
  // no longer be valid.
  const std::optional<std::string> open =
      f.open_dialog ? std::optional<std::string>(*f.open_dialog) : std::nullopt;
  // The drafts belong to the application state, which outlives the tree built from it.
  auto build = [chats, tail, open, drafts = f.drafts, now = f.now_ms, avatar = std::move(h.avatar),
                open_dialog = std::move(h.open_dialog)](std::size_t i) -> ui::Element<M> {
    // Indexes past the chats address the tail: with 200 chats, index 201 is tail element 1. The
    // element is copied out rather than moved, so the same tail row can be built again later.
    if (i >= chats->size()) return (*tail)[i - chats->size()];
    const Chat& c = *(*chats)[i];
    const bool selected = open && *open == c.dialog_id;
    std::optional<std::string_view> draft;
    // The selected chat's row gets no draft. For the others, draft is a view into the map's own
    // string, not a copy.
    if (drafts != nullptr && !selected) {
      if (auto d = drafts->find(c.dialog_id); d != drafts->end()) draft = d->second;
    }
    return chat_row<M>(c, selected, now, avatar ? avatar(c) : nullptr, open_dialog(c.dialog_id), draft)
        .id("chat-" + c.dialog_id);
  };
  // A chat's key depends on its dialog id and not on its position, so it stays the same when the
  // list is reordered. The top bit is cleared for chats and set for tail rows, so the two kinds
  // cannot collide: with 200 chats, index 200 gets the tail key 0x8000000000000000.
  auto key = [chats](std::size_t i) -> ui::RowKey {
    if (i >= chats->size()) return {0x8000'0000'0000'0000ull + i - chats->size(), false};
    return {std::hash<std::string>()((*chats)[i]->dialog_id) & 0x7FFF'FFFF'FFFF'FFFFull, true};
  };
  // The count has to cover both vectors, since build and key split the index at chats->size().
  // Neither vector may change its size from here on.
  auto list = U::lazy_column(rows + tail->size(), std::move(build), std::move(key), 56, false)
                  .spacing(2)
                  .width(ui::Fill);
  auto list_area = U::container(U::scrollable(std::move(list)).id("chat-list"))
                       .padding(8)
                       .width(ui::Fill)
                       .height(ui::Fill);
  return U::column(std::move(top), std::move(list_area)).width(ui::Fill).height(ui::Fill);
}

}  // namespace qov::views
