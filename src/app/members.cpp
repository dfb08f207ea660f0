// The members view's handlers and the worker's answers to member searches and changes.
#include "app/members.hpp"

#include <algorithm>

#include "app/commands.hpp"
#include "app/field_keys.hpp"

namespace qov {

namespace {

// An empty string stands for no open dialog, so the editor operations and the answer checks can
// take a plain string.
std::string open_id(const App& app) {
  return app.open_dialog_id.value_or("");
}

std::uint64_t generation(const App& app) {
  return app.dialog_generation.current();
}

// A refusal goes to the panel and the error line; a command clears the error line when
// `clear_error_line` and is sent.
void run_step(App& app, MemberStep step, bool clear_error_line) {
  // A step holding std::monostate matches neither branch, so an operation with nothing to do
  // leaves both error texts alone and sends nothing.
  if (auto* text = std::get_if<std::string>(&step)) {
    set_member_error(app, std::move(*text));
  } else if (auto* command = std::get_if<WorkerCommand>(&step)) {
    // Cleared before the send, so an error written while sending is not wiped. Searches pass false
    // and keep the present line; confirmed additions and removals pass true.
    if (clear_error_line) app.error_line.reset();
    send_command(app, std::move(*command));
  }
}

}  // namespace

std::int64_t own_user_id(const App& app) {
  return app.own_user ? app.own_user->id : 0;
}

void set_member_error(App& app, std::string text) {
  // The copy has to come first: the next line moves the text away, and in the other order the
  // panel would get a moved-from string.
  app.member_editor.error = text;
  app.error_line = std::move(text);
}

void refresh_member_editor(App& app, bool loaded, bool complete) {
  MemberEditor& e = app.member_editor;
  // Without chat information there is nothing to check the editor against, so it is invalidated
  // and the revalidation is skipped.
  if (!app.chat_info) {
    invalidate_member_editor(e);
    return;
  }
  std::optional<std::string> before;
  // After a load the old error is dropped and `before` stays empty, so whatever error the
  // revalidation leaves is reported. Without a load, `before` holds the old text, and an error
  // that merely stands unchanged does not overwrite a newer error line.
  if (loaded) {
    e.error.reset();
  } else {
    before = e.error;
  }
  revalidate_member_editor(e, *app.chat_info, app.members, loaded, complete, own_user_id(app),
                           app.lock_dialog_mode, open_id(app), generation(app));
  if (e.error && e.error != before) app.error_line = *e.error;
}

AppTask on_message(App& app, msg::MembersAddStart) {
  if (!app.chat_info) {
    set_member_error(app, "Информация о чате ещё не загружена");
    return {};
  }
  if (auto refusal = begin_member_addition(app.member_editor, *app.chat_info, app.lock_dialog_mode)) {
    set_member_error(app, std::move(*refusal));
    return {};
  }
  return AppTask::focus(kMembersSearchKey);
}

AppTask on_message(App& app, msg::MembersAddCancel) {
  MemberEditor& e = app.member_editor;
  // Leaving adding mode keeps `in_flight`, so the answer to an update already sent can still be
  // matched by take_member_update. Clearing `searching` makes the handler of MemberSearchResults
  // pass over an answer that comes late.
  e.adding = false;
  e.searching = false;
  e.candidates.clear();
  e.selection.clear();
  e.search_text.clear();
  e.search_error.reset();
  e.error.reset();
  return {};
}

AppTask on_message(App& app, msg::MembersSearchChanged m) {
  const MemberEditor& e = app.member_editor;
  // Typing is ignored while an update is in flight or outside adding mode; the text then never
  // reaches the editor.
  if (e.in_flight || !e.adding || !app.open_dialog_id || !app.chat_info) return {};
  run_step(app,
           member_search_command(app.member_editor, *app.open_dialog_id, generation(app), std::move(m.text),
                                 *app.chat_info, app.lock_dialog_mode),
           false);
  return {};
}

AppTask on_message(App& app, msg::MembersToggleCandidate m) {
  if (!app.chat_info) return {};
  MemberEditor& e = app.member_editor;
  const auto by_id = [&](const User& u) { return u.id == m.user_id; };
  // A copy rather than a pointer, because toggle_candidate gets the editor as mutable and a change
  // to its vectors would leave a pointer into them dangling.
  std::optional<User> user;
  // The selection is looked through first, so a chosen user can be toggled off even when a later
  // search no longer lists them. An id found in neither list is ignored.
  if (auto it = std::find_if(e.selection.begin(), e.selection.end(), by_id); it != e.selection.end()) {
    user = *it;
  } else if (auto c = std::find_if(e.candidates.begin(), e.candidates.end(), by_id);
             c != e.candidates.end()) {
    user = *c;
  }
  if (user) toggle_candidate(e, *user, *app.chat_info, app.members, own_user_id(app));
  return {};
}

AppTask on_message(App& app, msg::MembersAddConfirm) {
  if (!app.chat_info || !app.open_dialog_id) return {};
  // The command is built from the chat information, members and lock mode of this moment, not of
  // the moment the users were picked.
  run_step(app,
           member_addition_command(app.member_editor, *app.chat_info, app.members, own_user_id(app),
                                   app.lock_dialog_mode, *app.open_dialog_id, generation(app)),
           true);
  return {};
}

AppTask on_message(App& app, msg::MembersAskRemove m) {
  if (!app.chat_info || !app.open_dialog_id) return {};
  // This only prepares the question; nothing is sent until MembersRemoveConfirm builds the command
  // from current data.
  if (auto refusal =
          prepare_member_removal(app.member_editor, *app.chat_info, app.members, own_user_id(app),
                                 app.lock_dialog_mode, *app.open_dialog_id, generation(app), m.user_id)) {
    set_member_error(app, std::move(*refusal));
  }
  return {};
}

AppTask on_message(App& app, msg::MembersRemoveConfirm) {
  if (!app.chat_info || !app.open_dialog_id) return {};
  run_step(app,
           member_removal_command(app.member_editor, *app.chat_info, app.members, own_user_id(app),
                                  app.lock_dialog_mode, *app.open_dialog_id, generation(app)),
           true);
  return {};
}

AppTask on_message(App& app, msg::MembersRemoveCancel) {
  // Only the panel's error goes with the question; the application's error line keeps its text.
  app.member_editor.pending_removal.reset();
  app.member_editor.error.reset();
  return {};
}

AppTask on_event(App& app, ev::MemberSearchResults e) {
  if (app.member_editor.searching)
    apply_member_search(app.member_editor, std::move(e), open_id(app), generation(app));
  if (app.member_editor.search_error) app.error_line = "Поиск участников: " + *app.member_editor.search_error;
  return {};
}

AppTask on_event(App& app, ev::MembersChanged e) {
  // Taking the answer also clears the update in flight, so a second copy of the same event finds
  // nothing to answer and is dropped.
  std::optional<ev::MembersChanged> answer =
      take_member_update(app.member_editor, std::move(e), open_id(app), generation(app));
  if (!answer) return {};
  if (!answer->success) {
    set_member_error(app, answer->error.value_or("Не удалось изменить участников"));
    return {};
  }
  app.info_line = std::move(answer->notice);
  if (!answer->refresh_note) {
    app.member_editor.error.reset();
    return {};
  }
  // The change went through but the shown list is old, so management is closed until new chat
  // information comes. The error is set after the invalidation, so it is the text left in the
  // panel, and the load requested below brings the list up to date.
  invalidate_member_editor(app.member_editor);
  set_member_error(app, "Участники изменены, но список не обновлён: " + *answer->refresh_note);
  if (app.open_dialog_id) send_command(app, cmd::LoadChatInfo{*app.open_dialog_id});
  return {};
}

}  // namespace qov
