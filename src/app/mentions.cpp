/*
 * Keeps the mention suggestions in step with the composer and handles choosing among them.
 * refresh_mentions rebuilds them from the text and cursor, the next and previous messages move the
 * selection, and a pick replaces the typed token with markup. All of them share `app.mentions`, so
 * it has to be refreshed after an edit before a pick can succeed.
 */
#include "app/mentions.hpp"

#include "app/dialog.hpp"
#include "app/rules.hpp"

namespace qov {

namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Such chats have nobody to choose from, so they get no suggestions; the case of ASCII letters is
// ignored.
bool personal_type(std::string_view type) {
  return ascii_iequals(type, "user") || ascii_iequals(type, "private");
}

}  // namespace

bool mentions_apply(const App& app) {
  // The information must belong to the open dialog, as it may still describe another one.
  if (!app.open_dialog_id || !app.chat_info || app.chat_info->dialog_id != *app.open_dialog_id) return false;
  if (personal_type(app.chat_info->kind) || personal_type(app.chat_info->portal_type)) return false;
  return !app.members.empty();
}

void refresh_mentions(App& app) {
  app.mentions.clear();
  if (!mentions_apply(app)) return;
  const std::string& text = app.composer.text();
  std::size_t cursor = app.composer.cursor_offset();
  const bool boundary = cursor < text.size() ? (static_cast<unsigned char>(text[cursor]) & 0xC0) != 0x80
                                             : cursor == text.size();
  // A cursor inside a character or past the text moves to the end; otherwise the rules would offer
  // nothing.
  if (!boundary) cursor = text.size();
  update_mention_suggestions(app.mentions, text, cursor, true, app.members);
}

AppTask on_message(App& app, msg::MentionNext) {
  const std::size_t n = app.mentions.suggestions.size();
  if (n > 0) app.mentions.selected = (app.mentions.selected + 1) % n;
  return {};
}

AppTask on_message(App& app, msg::MentionPrev) {
  const std::size_t n = app.mentions.suggestions.size();
  // Adding n before subtracting keeps the unsigned value from wrapping: with three suggestions, 0
  // goes to (0 + 3 - 1) % 3 = 2.
  if (n > 0) app.mentions.selected = (app.mentions.selected % n + n - 1) % n;
  return {};
}

AppTask on_message(App& app, msg::MentionPick m) {
  AppTask task;
  if (mentions_apply(app)) {
    if (std::optional<std::string> text = insert_mention(app.mentions, app.composer.text(), m.user_id)) {
      app.composer = ui::EditorContent(*text);
      // A click on a suggestion took the keyboard from the composer.
      task = focus_composer();
    }
  }
  app.mentions.clear();
  return task;
}

AppTask on_message(App& app, msg::MentionClose) {
  app.mentions.clear();
  return {};
}

}  // namespace qov
