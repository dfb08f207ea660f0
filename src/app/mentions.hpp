#pragma once
// @-mention suggestions in the composer of a group chat. The token and suggestion rules are in
// app/rules.hpp.
#include "app/app.hpp"
#include "app/rules.hpp"
#include "app/ui_message.hpp"

namespace qov {

AppTask on_message(App& app, msg::MentionNext m);
AppTask on_message(App& app, msg::MentionPrev m);
AppTask on_message(App& app, msg::MentionPick m);
AppTask on_message(App& app, msg::MentionClose m);

// Rebuilds the suggestions from the composer after every editor action.
void refresh_mentions(App& app);

}  // namespace qov
