// The new-chat dialog: the employee search, a personal dialog with a found employee, a group chat.
#include <algorithm>
#include <string>

#include "app/chat_actions.hpp"
#include "app/commands.hpp"
#include "app/dialog.hpp"
#include "app/field_keys.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace qov {

namespace {

// Leaves `new_chat` itself in place, so the query, results and error outlive the close; opening
// the dialog again replaces them.
void close_new_chat(App& app) {
  app.new_chat_open = false;
  app.new_chat_searching = false;
}

// Removes every user with that id, else appends the user.
void toggle_user(std::vector<User>& list, const User& user) {
  if (std::erase_if(list, [&](const User& u) { return u.id == user.id; }) == 0) list.push_back(user);
}

// Null when the id is not among the current results. The pointer aims into `new_chat.found`, so it
// must not be kept past the next change of that list.
const User* find_found(const App& app, std::int64_t user_id) {
  const auto& found = app.new_chat.found;
  auto it = std::find_if(found.begin(), found.end(), [&](const User& u) { return u.id == user_id; });
  return it == found.end() ? nullptr : &*it;
}

}  // namespace

AppTask on_message(App& app, msg::NewChatOpen) {
  app.new_chat_open = true;
  app.new_chat_group_mode = false;
  app.new_chat_searching = false;
  app.new_chat = NewChatState{};
  return AppTask::focus(kNewChatQueryKey);
}

AppTask on_message(App& app, msg::NewChatClose) {
  close_new_chat(app);
  return {};
}

AppTask on_message(App& app, msg::NewChatQueryChanged m) {
  app.new_chat.query = std::move(m.text);
  // The new text is stored before this check, so an answer still on its way for the longer query
  // no longer matches in UsersFound and cannot refill the cleared list.
  if (utf8_count(app.new_chat.query) < 2) {
    app.new_chat_searching = false;
    app.new_chat.found.clear();
    return {};
  }
  app.new_chat_searching = true;
  app.new_chat.error.reset();
  send_command(app, cmd::SearchUsers{app.new_chat.query});
  return {};
}

AppTask on_message(App& app, msg::NewChatPickUser m) {
  if (app.new_chat_group_mode) {
    if (const User* user = find_found(app, m.user_id)) toggle_user(app.new_chat.selected, *user);
    return {};
  }
  // A personal dialog is named by the user's id, so only a real user id can name one.
  if (app.lock_dialog_mode || m.user_id < 1) return {};
  close_new_chat(app);
  // The lookup still works after close_new_chat, which leaves `found` alone. An id that is not
  // among the results opens its dialog all the same, just without a new entry in `users`.
  if (const User* user = find_found(app, m.user_id)) app.users[user->id] = *user;
  return switch_dialog(app, std::to_string(m.user_id));
}

AppTask on_message(App& app, msg::NewChatGroupMode) {
  app.new_chat_group_mode = true;
  app.new_chat.title.clear();
  app.new_chat.selected.clear();
  return AppTask::focus(kNewChatTitleKey);
}

AppTask on_message(App& app, msg::NewChatTitleChanged m) {
  app.new_chat.title = std::move(m.text);
  return {};
}

AppTask on_message(App& app, msg::NewChatToggleMember m) {
  // The message carries the whole user, so a member can be taken off even after a later search has
  // dropped them from `found`.
  toggle_user(app.new_chat.selected, m.user);
  return {};
}

AppTask on_message(App& app, msg::NewChatCreate) {
  if (app.lock_dialog_mode) {
    app.new_chat.error = kLockCreateChatText;
    return {};
  }
  if (is_blank(app.new_chat.title) || app.new_chat.selected.empty()) {
    app.new_chat.error = "Укажите название и выберите хотя бы одного сотрудника";
    return {};
  }
  cmd::CreateChat create{std::string(trim_white_space(app.new_chat.title)), {}};
  for (const User& u : app.new_chat.selected) create.member_ids.push_back(u.id);
  app.awaiting_created_chat = send_command(app, std::move(create));
  close_new_chat(app);
  app.info_line = "Создание чата...";
  return {};
}

AppTask on_event(App& app, ev::UsersFound e) {
  // An answer counts only for the text now in the box: one for "iva" is dropped once the box reads
  // "ivan", and the searching flag stays up for the newer query.
  if (e.query != app.new_chat.query) return {};
  app.new_chat_searching = false;
  app.new_chat.found = std::move(e.users);
  app.new_chat.error = std::move(e.error);
  return {};
}

}  // namespace qov
