/*
 * Keeps the cached drafts in step with the unsent texts by sending only the differences.
 * saved_drafts mirrors what the cache was last given or reported, and save_one compares against
 * it. Saving does nothing until the answer to load_drafts has filled that mirror for the current
 * session.
 */
#include "app/drafts.hpp"

#include <set>

#include "app/commands.hpp"
#include "app/dialog.hpp"

namespace qov {

namespace {

constexpr std::int64_t kTypedDraftPauseMs = 1000;

void append_line(std::string& text, const std::string& more) {
  text = text.empty() ? more : text + "\n" + more;
}

// Saving before the load would compare against a mirror that doesn't belong to this session and
// could overwrite drafts not read yet.
bool drafts_ready(const App& app) {
  return app.session_stamp && app.drafts_session && *app.drafts_session == app.session_stamp->uuid;
}

void save_one(App& app, const std::string& dialog_id) {
  std::string text = unsent_text_of(app, dialog_id);
  auto saved = app.saved_drafts.find(dialog_id);
  // A dialog without an entry counts as saved empty, so an empty text sends nothing for it.
  if (saved == app.saved_drafts.end() ? text.empty() : saved->second == text) return;
  // The mirror changes only after the command was accepted; otherwise the difference remains and
  // the next save tries again.
  if (!send_command(app,
                    cmd::SaveDraft{dialog_id, text, app.session_stamp->uuid, app.session_stamp->user_id}))
    return;
  if (text.empty()) {
    app.saved_drafts.erase(dialog_id);
  } else {
    app.saved_drafts[dialog_id] = std::move(text);
  }
}

}  // namespace

std::string unsent_text_of(const App& app, const std::string& dialog_id) {
  const bool open = app.open_dialog_id && *app.open_dialog_id == dialog_id;
  std::string text;
  if (!open || app.edit_target) {
    if (auto it = app.unsent_texts.find(dialog_id); it != app.unsent_texts.end()) text = it->second;
  } else {
    text = app.composer.text();
  }
  if (open) {
    for (std::int64_t local_id : app.failed_local_ids) {
      auto it = app.outgoing_sends.find(local_id);
      if (it != app.outgoing_sends.end() && it->second.dialog_id == dialog_id)
        append_line(text, it->second.text);
    }
  }
  return text;
}

void save_drafts(App& app) {
  if (!drafts_ready(app)) return;
  std::set<std::string> dialogs;
  for (const auto& [id, text] : app.unsent_texts) dialogs.insert(id);
  // Dialogs known only to the mirror are included so that a draft which is now empty gets erased
  // from the cache.
  for (const auto& [id, text] : app.saved_drafts) dialogs.insert(id);
  if (app.open_dialog_id) dialogs.insert(*app.open_dialog_id);
  for (const std::string& id : dialogs) save_one(app, id);
  app.draft_saved_ms = app.env.clock->now_unix_ms();
}

void save_typed_draft(App& app) {
  if (!drafts_ready(app) || !app.open_dialog_id) return;
  const std::int64_t now = app.env.clock->now_unix_ms();
  // After a save at 5000, a call at 5600 returns and one at 6000 goes on. A clock set back to 4000
  // also goes on, so saving doesn't stall until the old time is reached.
  if (now - app.draft_saved_ms < kTypedDraftPauseMs && now >= app.draft_saved_ms) return;
  app.draft_saved_ms = now;
  save_one(app, *app.open_dialog_id);
}

void load_drafts(App& app) {
  if (!app.session_stamp) return;
  send_command(app, cmd::LoadDrafts{app.session_stamp->uuid, app.session_stamp->user_id});
}

AppTask on_event(App& app, ev::DraftsLoaded e) {
  if (!app.session_stamp || app.session_stamp->uuid != e.session_uuid ||
      app.session_stamp->user_id != e.session_user_id) {
    return {};
  }
  // Read before drafts_session is set below, which would make it false.
  const bool first = !app.drafts_session;
  app.drafts_session = e.session_uuid;
  app.saved_drafts = e.drafts;
  AppTask task;
  for (auto& [dialog_id, text] : e.drafts) {
    const bool open = app.open_dialog_id && *app.open_dialog_id == dialog_id;
    if (open && !app.edit_target) {
      // Typed before the cache answered (at start only): both are kept, the saved text first.
      if (app.composer.text().empty()) {
        app.composer = ui::EditorContent(text);
      } else if (first && app.composer.text() != text) {
        // Saved "a" and typed "b" become "a", a line break, "b". Only the first load joins them,
        // so a repeated one can't add the saved text twice.
        app.composer = ui::EditorContent(text + "\n" + app.composer.text());
      } else {
        continue;
      }
      task = focus_composer();
    } else if (!app.unsent_texts.contains(dialog_id)) {
      app.unsent_texts[dialog_id] = text;
    }
  }
  // What this session holds and the cache does not yet.
  save_drafts(app);
  return task;
}

}  // namespace qov
