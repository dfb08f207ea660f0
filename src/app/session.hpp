#pragma once
// Applying the session and chat-list events: signed out, sign-in link, signed in, session ready,
// chats loaded, connection status and session expired; the session reset; the chat-list order and
// the presence of the open personal dialog.
#include <vector>

#include "api/ordering.hpp"  // sort_chats_for_list, the chat-list order
#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

// Clears what belongs to the signed-in session and the open dialog; keeps the own user, the
// lists, the users, the avatars, the status lines and the login state.
void reset_session_state(App& app);
void update_dialog_presence(App& app);

AppTask on_event(App& app, ev::SignedOut e);
AppTask on_event(App& app, ev::LoginLinkReady e);
AppTask on_event(App& app, ev::SignedIn e);
AppTask on_event(App& app, ev::SessionReady e);
AppTask on_event(App& app, ev::OwnUserUpdated e);
AppTask on_event(App& app, ev::CacheWriteStatus e);
AppTask on_event(App& app, ev::ChatsLoaded e);
AppTask on_event(App& app, ev::ConnectionStatus e);
AppTask on_event(App& app, ev::SessionExpired e);

}  // namespace qov
