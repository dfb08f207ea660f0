#pragma once
// The forward dialog: recipients, the employee search and the forward itself.
#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

AppTask on_message(App& app, msg::ForwardOpen m);
AppTask on_message(App& app, msg::ForwardClose m);
AppTask on_message(App& app, msg::ForwardFilterChanged m);
AppTask on_message(App& app, msg::ForwardSearchChanged m);
AppTask on_message(App& app, msg::ForwardSearch m);
AppTask on_message(App& app, msg::ForwardPickRecipient m);
AppTask on_message(App& app, msg::ForwardSend m);
AppTask on_message(App& app, msg::ForwardBack m);

AppTask on_event(App& app, ev::ForwardResult e);
AppTask on_event(App& app, ev::ForwardCandidates e);

// Resets the forward dialog and closes it; the request keys keep their values.
void close_forward_state(ForwardState& state);

}  // namespace qov
