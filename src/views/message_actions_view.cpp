// The reaction chips, the reaction menu and the action row of a message bubble.
#include <algorithm>

#include "app/rules.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {

namespace {

using U = ui::Ui<UiMessage>;

// Each code serves both as the button's label and as the value sent in ToggleReaction, so changing
// one here changes what is sent.
constexpr const char* kReactionSet[] = {"like", "okHand", "laugh", "cry", "angry", "fire"};

bool contains(const std::vector<std::int64_t>& ids, std::int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// The chips follow the order of message.reactions and show code and count, such as "like 3". The
// user's own reactions get the highlighted style.
std::optional<View> reaction_chips_view(const ChatMessage& message) {
  if (message.reactions.empty()) return std::nullopt;
  auto row = U::row().spacing(4).align_y(ui::Align::Start);
  for (const Reaction& r : message.reactions) {
    row.push(U::button(U::text(r.code + " " + std::to_string(r.count)).size(11).color(palette::white))
                 .padding(ui::Padding(2, 7))
                 .button_style(chip_button(r.own))
                 .on_press(msg::ToggleReactionChip{r.code, message.id}));
  }
  return row;
}

std::optional<View> reaction_menu_view(const App& app, const ChatMessage& message) {
  // The menu state names a single message, so at most the row with that id draws the menu.
  if (!app.message_menu.open || app.message_menu.message_id != message.id) return std::nullopt;
  auto row = U::row().spacing(4).center_y();
  for (const char* code : kReactionSet) {
    row.push(U::button(U::text(code).size(11).color(palette::white))
                 .padding(ui::Padding(3, 8))
                 .button_style(chip_button(false))
                 .on_press(msg::ToggleReaction{code, message.id}));
  }
  // Sends the same toggle message as the "Реакция" button of the action row, which closes the menu
  // that is open here.
  row.push(muted_button("Отмена", UiMessage(msg::ToggleMessageMenu{message.id})));
  return row;
}

// Unsent messages carry the negated local id, and RetrySend takes the local one: message -7 sends
// RetrySend{7}. Call this only for messages with a negative id, as is_failed_send ensures.
View failed_send_row_view(const ChatMessage& m) {
  return U::row(muted_button("Повторить", UiMessage(msg::RetrySend{-m.id}))).center_y();
}

View message_action_row_view(const App& app, const ChatMessage& m) {
  // False while the own user is unknown, so neither edit nor delete is offered then.
  const bool own = app.own_user && app.own_user->id == m.author_id;
  auto row = U::wrap_row().spacing(2).center_y();
  row.push(muted_button("Ответить", UiMessage(msg::StartReply{m.id})));
  if (!app.lock_dialog_mode) row.push(muted_button("Переслать", UiMessage(msg::ForwardOpen{m.id})));
  row.push(muted_button("Реакция", UiMessage(msg::ToggleMessageMenu{m.id})));
  // The edit message carries the session's uuid and user id next to the message id, so without a
  // session stamp there is nothing to build it from.
  if (own && !m.system && app.session_stamp) {
    row.push(muted_button(
        "Изменить", UiMessage(msg::StartEdit{app.session_stamp->uuid, app.session_stamp->user_id, m.id})));
  }
  if (own && !m.system) {
    // delete_request_for may return none, and the button is then left out. The request is built
    // while drawing and moved into the message.
    if (auto request = delete_request_for(app, m)) {
      row.push(muted_button("Удалить", UiMessage(msg::AskDeleteMessage{std::move(*request)})));
    }
  }
  if (!app.lock_dialog_mode) {
    const bool shared = contains(app.pins.shared_ids, m.id);
    // The second field of PinMessage selects the personal pins and the third is the wanted state.
    // It is the opposite of the current one: an unpinned message sends {id, false, true}.
    row.push(
        muted_button(shared ? "Открепить" : "Закрепить", UiMessage(msg::PinMessage{m.id, false, !shared})));
    const bool personal = contains(app.pins.personal_ids, m.id);
    row.push(muted_button(personal ? "Убрать из личных" : "В личное",
                          UiMessage(msg::PinMessage{m.id, true, !personal})));
  }
  return row;
}

}  // namespace qov::views
