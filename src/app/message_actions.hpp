#pragma once
// Actions on single messages and the dialog: the action menu, delete behind a confirmation, reactions,
// pins, in-chat search and jumping to a message in its context. The delete rules the screens read
// are in app/rules.hpp.
#include "app/app.hpp"
#include "app/rules.hpp"
#include "app/ui_message.hpp"

namespace qov {

AppTask on_message(App& app, msg::AskDeleteMessage m);
AppTask on_message(App& app, msg::ConfirmPending m);
AppTask on_message(App& app, msg::CancelPending m);
AppTask on_message(App& app, msg::ToggleMessageMenu m);
AppTask on_message(App& app, msg::ToggleReaction m);
AppTask on_message(App& app, msg::ToggleReactionChip m);
AppTask on_message(App& app, msg::ToggleChatSearch m);
AppTask on_message(App& app, msg::CloseChatSearch m);
AppTask on_message(App& app, msg::ChatSearchChanged m);
AppTask on_message(App& app, msg::JumpToMessage m);
AppTask on_message(App& app, msg::TogglePins m);
AppTask on_message(App& app, msg::ClosePins m);
AppTask on_message(App& app, msg::PinMessage m);

AppTask on_event(App& app, ev::DeleteResult e);
AppTask on_event(App& app, ev::ReactionResult e);
AppTask on_event(App& app, ev::ChatSearchResult e);
AppTask on_event(App& app, ev::MessageContextFailed e);
AppTask on_event(App& app, ev::MessageContextLoaded e);
AppTask on_event(App& app, ev::PinsLoaded e);
AppTask on_event(App& app, ev::PinResult e);

// Asks the worker for the open dialog's pins.
void request_pins(App& app);

}  // namespace qov
