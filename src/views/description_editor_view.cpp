// The description editor of a group chat inside the chat information panel.
#include "app/field_keys.hpp"
#include "chat_info/description_rules.hpp"
#include "views/input_messages.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {

// Yields nothing without chat information, or when editing is neither open nor allowed. Otherwise
// it takes one of three forms: the two entry buttons, the editor, or the submitted text while a
// save is in flight.
std::optional<View> description_editor_view(const App& app) {
  using U = ui::Ui<UiMessage>;
  if (!app.chat_info) return std::nullopt;
  const DescriptionEditor& d = app.description_editor;
  // An own user that is not known yet is passed to the rule as id 0.
  const DescriptionError rule = check_description_edit(*app.chat_info, app.own_user ? app.own_user->id : 0,
                                                       app.member_editor.loaded, app.lock_dialog_mode);
  const bool allowed = rule == DescriptionError::Allowed;
  // The rule hides only the entry buttons. An editor that is already open stays when the
  // permission goes away, so the typed text remains visible.
  if (!d.editing) {
    if (!allowed) return std::nullopt;
    return U::row(small_button("Изменить описание", UiMessage(msg::DescriptionEdit{})),
                  small_button("Очистить описание", UiMessage(msg::DescriptionClear{})))
        .spacing(6)
        .center_y();
  }
  auto col = U::column(U::text("Описание группы").size(12).color(palette::text)).spacing(4).width(ui::Fill);
  if (!d.in_flight) {
    col.push(U::editor(kDescriptionKey, app.description_text)
                 .placeholder("Описание группы...")
                 .size(13)
                 .padding(8)
                 .width(ui::Fill)
                 .height(88)
                 .on_action(description_action));
    auto buttons = U::row().spacing(6).center_y();
    // Without permission the save button is left out, but cancelling stays possible and the reason
    // appears below the buttons.
    if (allowed) buttons.push(small_button("Сохранить", UiMessage(msg::DescriptionSave{})));
    buttons.push(small_button("Отмена", UiMessage(msg::DescriptionCancel{})));
    col.push(std::move(buttons));
    if (!allowed) col.push(rule_note(std::string(description_error_text(rule))));
  } else {
    // During a save the text is a plain label taken from the editor state, so it cannot be changed
    // until the answer arrives.
    col.push(U::container(U::text(d.text).size(13).color(palette::text))
                 .width(ui::Fill)
                 .padding(8)
                 .style(subtle_box_style));
    col.push(U::text("Сохранение и проверка...").size(11).color(palette::muted_text));
  }
  col.push(U::text("Отправляется только описание; остальные поля не меняются. Пустое поле очищает описание.")
               .size(10)
               .color(palette::muted_text));
  if (d.error) col.push(rule_note(*d.error));
  return col;
}

}  // namespace qov::views
