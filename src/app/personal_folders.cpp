// Personal folders. Sections:
//   1. the rules the sidebar reads
//   2. replies of the worker
//   3. the panel's actions
#include "app/personal_folders.hpp"

#include <algorithm>

#include "app/commands.hpp"
#include "util/unicode.hpp"

namespace qov {

// ---- 1. rules ----

const PersonalFolder* selected_personal_folder(const App& app) {
  // The selection is kept as an id and looked up on each call. The result points into `folders`,
  // so it is good only until the next reply replaces that list.
  const PersonalFoldersState& s = app.personal_folders;
  if (!s.selected) return nullptr;
  auto it = std::find_if(s.folders.begin(), s.folders.end(),
                         [&](const PersonalFolder& f) { return f.id == *s.selected; });
  return it == s.folders.end() ? nullptr : &*it;
}

bool chat_matches_query(const Chat& chat, std::string_view query) {
  // A chat with a blank id never matches, not even for the empty query that lets the others
  // through.
  if (trim_white_space(chat.dialog_id).empty()) return false;
  if (query.empty()) return true;
  // Only the chat's side is lowered here, so the caller must pass a lowered query: "tea" finds
  // "Team A", while "Tea" would find nothing.
  if (to_lower_full(chat.title).find(query) != std::string::npos) return true;
  return to_lower_full(chat.dialog_id).find(query) != std::string::npos;
}

bool contains_string(std::string_view text, std::span<const std::string> list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// ---- 2. replies ----

void apply_personal_folders(App& app, PersonalFoldersResult result) {
  PersonalFoldersState& s = app.personal_folders;
  // Cleared on failure too, because the panel's message handler ignores actions for as long as it
  // is set.
  s.in_flight = false;
  if (!result) {
    // The typed name or the open picker stay, so the user can correct and try again.
    s.notice = std::move(result.error());
    // The notice belongs to the panel, so a failure opens it even if the user closed it meanwhile.
    s.panel_open = true;
    return;
  }
  s.folders = std::move(*result);
  s.notice.reset();
  s.editor = pf_editor::Idle{};
  // Must follow the replacement of `folders`, since the lookup reads the new list: a selected
  // folder that is gone from it, as after a delete, is deselected.
  if (s.selected && selected_personal_folder(app) == nullptr) s.selected.reset();
}

namespace {

bool signed_in_as(const App& app, std::int64_t user_id) {
  return !app.lock_dialog_mode && app.own_user && app.own_user->id == user_id;
}

// False until the first load has set the stamp, so panel actions and save replies are ignored
// before that. The uuid also tells apart two sessions of the same user.
bool stamp_is(const App& app, const std::string& uuid, std::int64_t user_id) {
  const auto& stamp = app.personal_folders.stamp;
  return stamp && stamp->user_id == user_id && stamp->session_uuid == uuid;
}

}  // namespace

AppTask on_event(App& app, ev::PersonalFoldersLoaded e) {
  if (!app.personal_folders.awaiting_initial_load || !signed_in_as(app, e.session_user_id)) return {};
  app.personal_folders.awaiting_initial_load = false;
  // Set whether the load succeeded or not: after a failed one, the panel's Reload still needs a
  // matching stamp to get through.
  app.personal_folders.stamp = PersonalFolderStamp{e.session_uuid, e.session_user_id};
  apply_personal_folders(app, std::move(e.result));
  return {};
}

AppTask on_event(App& app, ev::PersonalFoldersSaved e) {
  if (!signed_in_as(app, e.session_user_id) || !stamp_is(app, e.session_uuid, e.session_user_id)) return {};
  if (!app.personal_folders.in_flight) return {};
  // Read before the reply is applied, which may clear the selection. Losing it switches the
  // sidebar from one folder to all chats, so the visible count starts again at 200.
  const bool had_selection = app.personal_folders.selected.has_value();
  apply_personal_folders(app, std::move(e.result));
  if (had_selection && !app.personal_folders.selected) app.visible_chat_count = 200;
  return {};
}

// ---- 3. actions ----

namespace {

using Request = std::optional<PersonalFoldersRequest>;

std::string new_token(App& app) {
  return app.env.new_uuid();
}

// Decides whether a membership click still fits what the panel shows now, as the click may come
// from a view that has since changed.
bool membership_allowed(const App& app, const pf_action::SetMembership& a, const PersonalFolder& folder) {
  const PersonalFoldersState& s = app.personal_folders;
  if (!s.panel_open || a.folder_id != folder.id) return false;
  // Refuses a change that would do nothing: adding a chat the folder already has, or removing one
  // it lacks.
  if (a.include == contains_string(a.dialog_id, folder.dialog_ids)) return false;
  if (const auto* picker = std::get_if<pf_editor::Picker>(&s.editor)) {
    // Each query change renews the version, so a click on a row listed for an earlier query is
    // refused.
    if (!a.from_picker || a.query_version != picker->query_version) return false;
    auto chat = std::find_if(app.chats.begin(), app.chats.end(),
                             [&](const Chat& c) { return c.dialog_id == a.dialog_id; });
    return chat != app.chats.end() &&
           chat_matches_query(*chat, to_lower_full(trim_white_space(picker->query)));
  }
  // Outside the picker, only the open dialog can be added or removed, and only while no other
  // editor is active.
  return std::holds_alternative<pf_editor::Idle>(s.editor) && !a.from_picker && app.open_dialog_id &&
         *app.open_dialog_id == a.dialog_id;
}

// Applies the action to the panel state in place and returns a request only when the worker has
// something to do. `selected` stays valid throughout, because nothing here alters `folders`; the
// list changes only with the reply.
Request act(App& app, PersonalFolderAction action) {
  PersonalFoldersState& s = app.personal_folders;
  const PersonalFolder* selected = selected_personal_folder(app);
  return std::visit(
      [&](auto&& a) -> Request {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, pf_action::TogglePanel>) {
          s.panel_open = !s.panel_open;
          s.editor = pf_editor::Idle{};
        } else if constexpr (std::is_same_v<A, pf_action::SelectFolder>) {
          const bool exists = std::any_of(s.folders.begin(), s.folders.end(),
                                          [&](const PersonalFolder& f) { return f.id == a.folder_id; });
          if (exists) {
            s.selected = a.folder_id;
            s.editor = pf_editor::Idle{};
          }
        } else if constexpr (std::is_same_v<A, pf_action::ShowAll>) {
          s.selected.reset();
          s.editor = pf_editor::Idle{};
        } else if constexpr (std::is_same_v<A, pf_action::StartCreate>) {
          s.editor = pf_editor::Naming{"", false};
        } else if constexpr (std::is_same_v<A, pf_action::StartRename>) {
          if (selected) s.editor = pf_editor::Naming{selected->name, true};
        } else if constexpr (std::is_same_v<A, pf_action::NameChanged>) {
          if (auto* n = std::get_if<pf_editor::Naming>(&s.editor)) n->text = std::move(a.text);
        } else if constexpr (std::is_same_v<A, pf_action::SubmitName>) {
          // The editor is left as it is while the request runs; a successful reply sets it back to
          // Idle.
          if (const auto* n = std::get_if<pf_editor::Naming>(&s.editor)) {
            // Sent as typed: the store trims it and refuses a blank or taken name.
            if (n->rename && selected) return PersonalFolderRename{selected->id, n->text};
            if (!n->rename) return PersonalFolderCreate{n->text};
          }
        } else if constexpr (std::is_same_v<A, pf_action::AskDelete>) {
          if (selected) s.editor = pf_editor::ConfirmDelete{selected->id};
        } else if constexpr (std::is_same_v<A, pf_action::ConfirmDelete>) {
          const auto* c = std::get_if<pf_editor::ConfirmDelete>(&s.editor);
          // Three ids must agree: the folder the question was asked about, the one being confirmed
          // and the one selected now. Otherwise nothing is deleted.
          if (c && c->folder_id == a.folder_id && selected && selected->id == a.folder_id) {
            return PersonalFolderDelete{a.folder_id};
          }
        } else if constexpr (std::is_same_v<A, pf_action::Dismiss>) {
          s.editor = pf_editor::Idle{};
          s.notice.reset();
        } else if constexpr (std::is_same_v<A, pf_action::MoveUp> || std::is_same_v<A, pf_action::MoveDown>) {
          if (!selected) return std::nullopt;
          // The index comes from the pointer's distance to the start of the vector. With three
          // folders and the second selected, i is 1, so up asks for 0 and down for 2; the first
          // cannot go up nor the last down.
          const auto i = static_cast<std::size_t>(selected - s.folders.data());
          if constexpr (std::is_same_v<A, pf_action::MoveUp>) {
            if (i == 0) return std::nullopt;
            return PersonalFolderMove{selected->id, i - 1};
          } else {
            if (i + 1 >= s.folders.size()) return std::nullopt;
            return PersonalFolderMove{selected->id, i + 1};
          }
        } else if constexpr (std::is_same_v<A, pf_action::OpenPicker>) {
          if (s.panel_open && std::holds_alternative<pf_editor::Idle>(s.editor) && selected &&
              selected->id == a.folder_id) {
            const std::string token = new_token(app);
            // One token serves as both values at first. Later query changes renew only the
            // version, while the picker token stays the same for as long as this picker is open.
            s.editor = pf_editor::Picker{"", token, token};
          }
        } else if constexpr (std::is_same_v<A, pf_action::PickerQueryChanged>) {
          auto* p = std::get_if<pf_editor::Picker>(&s.editor);
          // Text typed into an earlier picker carries another token and is ignored.
          if (p && p->picker_token == a.picker_token) {
            p->query = std::move(a.query);
            p->query_version = new_token(app);
          }
        } else if constexpr (std::is_same_v<A, pf_action::SetMembership>) {
          if (selected && membership_allowed(app, a, *selected)) {
            return PersonalFolderSetMember{a.folder_id, a.dialog_id, a.include};
          }
        } else if constexpr (std::is_same_v<A, pf_action::Reload>) {
          return PersonalFolderLoad{};
        }
        return std::nullopt;
      },
      std::move(action));
}

}  // namespace

AppTask on_message(App& app, msg::PersonalFolders m) {
  if (!signed_in_as(app, m.user_id) || !stamp_is(app, m.session_uuid, m.user_id)) return {};
  PersonalFoldersState& s = app.personal_folders;
  // One request at a time: until the reply, even actions that only touch the panel are dropped.
  if (s.in_flight) return {};
  const std::optional<std::string> selected_before = s.selected;
  // Compares the kind of editor, not its content, so typing a name or a query does not ask for the
  // focus again.
  const std::size_t editor_before = s.editor.index();
  Request request = act(app, std::move(m.action));
  if (s.selected != selected_before) app.visible_chat_count = 200;
  // A field that appears for typing has the keyboard.
  AppTask task;
  if (s.editor.index() != editor_before) {
    if (std::holds_alternative<pf_editor::Naming>(s.editor)) task = AppTask::focus(kPersonalFolderNameKey);
    if (std::holds_alternative<pf_editor::Picker>(s.editor)) task = AppTask::focus(kPersonalFolderPickerKey);
  }
  if (!request) return task;
  if (send_command(app, cmd::PersonalFoldersOp{std::move(*request), m.session_uuid, m.user_id})) {
    s.in_flight = true;
  } else {
    // A failed send takes the same path as an error from the worker: the notice is shown, the
    // editor keeps its text and `in_flight` stays false.
    apply_personal_folders(app, std::unexpected(std::string("Нет связи с локальным кэшем")));
  }
  return task;
}

}  // namespace qov
