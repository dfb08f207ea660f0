#pragma once
// The unsent text of each dialog kept in the account's cache, so a quit and a restart lose nothing: read
// once per session, written through the worker whenever what a dialog would keep differs from the cache.
#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

// What the dialog keeps as unsent now: for the open one its composer (or, during an edit, the text saved
// before it) followed by its failed sends, as leaving it would keep them.
std::string unsent_text_of(const App& app, const std::string& dialog_id);
// Hands every changed unsent text to the cache.
void save_drafts(App& app);
// The same, for the open composer while the user types: at most once a second.
void save_typed_draft(App& app);
// Asks for the session's saved texts.
void load_drafts(App& app);

AppTask on_event(App& app, ev::DraftsLoaded e);

}  // namespace qov
