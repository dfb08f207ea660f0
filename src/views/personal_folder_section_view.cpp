// The personal-folder section of the sidebar: the menu button naming the selected folder and, while the
// menu is open, the folder list with its actions, the name input, the delete question or the chat picker.
#include "app/personal_folders.hpp"
#include "app/rules.hpp"
#include "util/text_time.hpp"
#include "util/unicode.hpp"
#include "views/input_messages.hpp"
#include "views/one_line.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {

namespace {

using U = ui::Ui<UiMessage>;

// Every control carries the session the folders were loaded for.
struct Section {
  // A reference, so a Section must not outlive the call that builds the view; the stamp is held by
  // value.
  const App& app;
  PersonalFolderStamp stamp;

  // The stamp is copied into the message, so the message still names that session and user when it
  // is handled later. The method shares its name with the namespace `msg`; this works because
  // lookup of a name before `::` ignores functions.
  UiMessage msg(PersonalFolderAction a) const {
    return msg::PersonalFolders{std::move(a), stamp.session_uuid, stamp.user_id};
  }
  View button(std::string label, PersonalFolderAction a) const {
    return small_button(std::move(label), msg(std::move(a)));
  }
};

View text12(std::string s) {
  return U::text(std::move(s)).size(12);
}

// Serves both creating and renaming. Only the button label depends on n.rename: Enter and the
// button send the same SubmitName, which carries neither the text nor a folder, so the handler has
// to take them from the editor state.
void push_naming(const Section& s, View& col, const pf_editor::Naming& n) {
  col.push(U::text_input(kPersonalFolderNameKey, "Название папки", n.text)
               .size(13)
               .padding(5)
               .on_input(personal_folder_name_changed(s.stamp))
               .on_submit(s.msg(pf_action::SubmitName{})));
  col.push(U::row(s.button(n.rename ? "Переименовать" : "Создать", pf_action::SubmitName{}),
                  s.button("Отмена", pf_action::Dismiss{}))
               .spacing(4));
}

// The confirmation carries the folder id stored with the question, not the current selection, so
// it deletes the folder that was asked about.
void push_confirm_delete(const Section& s, View& col, const pf_editor::ConfirmDelete& d) {
  col.push(text12("Удалить только папку? Чаты останутся."));
  col.push(U::row(s.button("Удалить папку", pf_action::ConfirmDelete{d.folder_id}),
                  s.button("Отмена", pf_action::Dismiss{}))
               .spacing(4));
}

// Lists the chats matching the query, each with an add or remove button. `folder` may be null; the
// rows are then shown without buttons. The input handler is bound to the picker token as well as
// the stamp, so a text change names the picker it was typed into.
void push_picker(const Section& s, View& col, const pf_editor::Picker& p, const PersonalFolder* folder) {
  col.push(U::row(U::text_input(kPersonalFolderPickerKey, "Название или ID чата", p.query)
                      .size(12)
                      .padding(5)
                      .width(ui::Fill)
                      .on_input(personal_folder_picker_changed(p.picker_token, s.stamp)),
                  s.button("Назад", pf_action::Dismiss{}))
               .spacing(4)
               .center_y());
  auto list = U::column().spacing(3).width(ui::Fill);
  // Normalized once before the loop: " Отдел " is matched as "отдел".
  const std::string query = to_lower_full(trim_white_space(p.query));
  bool any = false;
  for (const Chat& c : s.app.chats) {
    if (!chat_matches_query(c, query)) continue;
    any = true;
    // The title is cut to 20 characters but the dialog id is kept whole, so chats with equal or
    // similar titles can be told apart.
    auto row = U::row(text12(one_line(c.title, 20) + " · " + c.dialog_id)).spacing(4).center_y();
    if (folder != nullptr) {
      const bool in = contains_string(c.dialog_id, folder->dialog_ids);
      // The message states the wanted membership, `!in`, rather than asking for a toggle. For a
      // chat already in the folder it carries false. The query version goes along, unlike in
      // push_idle, where that field is left empty.
      row.push(s.button(in ? "Убрать" : "Добавить",
                        pf_action::SetMembership{folder->id, c.dialog_id, !in, true, p.query_version}));
    }
    list.push(std::move(row));
  }
  if (!any) list.push(text12("Чаты не найдены"));
  col.push(U::scrollable(std::move(list)).height(110).id("personal-folder-picker-list"));
}

// The default content of the open panel: the create button and the folder list, then the actions
// that need a selected folder. With nothing selected it stops after the list.
void push_idle(const Section& s, View& col, const PersonalFolder* selected) {
  const auto& folders = s.app.personal_folders.folders;
  auto list = U::column(s.button("+ Новая папка", pf_action::StartCreate{})).spacing(3).width(ui::Fill);
  for (const PersonalFolder& f : folders) {
    list.push(U::button(text12(one_line(f.name, 32)))
                  .padding(ui::Padding(3, 6))
                  .button_style(chip_button(selected != nullptr && selected->id == f.id))
                  .on_press(s.msg(pf_action::SelectFolder{f.id})));
  }
  col.push(U::scrollable(std::move(list)).height(90).id("personal-folder-list"));
  if (selected == nullptr) return;
  auto actions =
      U::row(s.button("Имя", pf_action::StartRename{}), s.button("Удалить…", pf_action::AskDelete{}))
          .spacing(4);
  // These compare addresses, not ids, so `selected` must point into this same folder vector; a
  // pointer to a copy would show both arrows on every folder. The first folder gets no up arrow,
  // the last no down arrow, and a single folder gets neither. A non-null selection also implies
  // that front() and back() exist.
  if (&folders.front() != selected) actions.push(s.button("↑", pf_action::MoveUp{}));
  if (&folders.back() != selected) actions.push(s.button("↓", pf_action::MoveDown{}));
  col.push(std::move(actions));
  col.push(s.button("Выбрать чат…", pf_action::OpenPicker{selected->id}));
  if (const auto& open = s.app.open_dialog_id) {
    const bool in = contains_string(*open, selected->dialog_ids);
    col.push(s.button(in ? "Убрать открытый чат" : "Добавить открытый чат",
                      pf_action::SetMembership{selected->id, *open, !in, false, {}}));
  }
}

}  // namespace

// Returns nothing when the section is hidden, just the top row when the panel is closed, and
// otherwise adds one editor below it. The early returns set the priority: an operation in flight
// hides the notice and the editor.
std::optional<View> personal_folder_section_view(const App& app) {
  const PersonalFoldersState& pf = app.personal_folders;
  // The stamp is tested before it is dereferenced. Comparing its user with the current one keeps
  // folders loaded for another account out of the sidebar.
  if (!pf.stamp || app.lock_dialog_mode || !app.own_user || pf.stamp->user_id != app.own_user->id) {
    return std::nullopt;
  }
  const Section s{app, *pf.stamp};
  const PersonalFolder* selected = selected_personal_folder(app);
  auto top = U::row(s.button(selected != nullptr ? "Локально: " + one_line(selected->name, 22)
                                                 : std::string("Локальные папки"),
                             pf_action::TogglePanel{}))
                 .spacing(4);
  if (selected != nullptr) top.push(s.button("Сбросить", pf_action::ShowAll{}));
  auto col = U::column(std::move(top)).spacing(4).width(ui::Fill).id("personal-folders");
  if (!pf.panel_open) return col;
  // While an operation is in flight the editors are not built, so no second folder change can be
  // started from them.
  if (pf.in_flight) {
    col.push(text12("Сохранение…"));
    return col;
  }
  // A notice does not end the build: the reload button appears and the current editor stays usable
  // beneath it.
  if (pf.notice) {
    col.push(text12(*pf.notice).color(palette::error_text));
    col.push(s.button("Обновить", pf_action::Reload{}));
  }
  if (const auto* n = std::get_if<pf_editor::Naming>(&pf.editor)) {
    push_naming(s, col, *n);
  } else if (const auto* d = std::get_if<pf_editor::ConfirmDelete>(&pf.editor)) {
    push_confirm_delete(s, col, *d);
  } else if (const auto* p = std::get_if<pf_editor::Picker>(&pf.editor)) {
    push_picker(s, col, *p, selected);
  } else {
    // Any editor state other than the three tested above ends up here.
    push_idle(s, col, selected);
  }
  return col;
}

}  // namespace qov::views
