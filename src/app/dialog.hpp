#pragma once
// The open dialog: switching to another one, the guards that keep answers for an earlier switch
// out, filling and merging the open message list, older history and scrolling.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/ordering.hpp"  // sort_messages_by_id
#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

inline constexpr const char* kMessageScrollId = "message-scroll";
inline constexpr const char* kComposerInputKey = "composer";

// How long a switch waits for the fast history's cached messages, so that its first frame shows them.
inline constexpr std::chrono::milliseconds kCachedMessagesWait{50};

AppTask switch_dialog(App& app, const std::string& dialog_id);

// Nothing has answered for the open dialog yet (neither its cache nor the portal) and the list is empty.
bool dialog_messages_awaited(const App& app);

// The open dialog is the event's, the switch is the current generation and the worker confirmed it.
bool dialog_view_guard(const App& app, const std::string& dialog_id);
// As above, and also: signed in as `user_id`, and `generation` is current.
bool scoped_dialog_guard(const App& app, const std::string& dialog_id, std::uint64_t generation,
                         std::int64_t user_id);
bool confirm_dialog_switch(DialogOpenState& state, const std::string& dialog_id,
                           std::uint64_t event_generation, std::uint64_t current_generation);

// Merges records into the open list by id; the merged edited flag is sticky (see dialog.cpp).
void merge_messages(App& app, std::vector<ChatMessage> incoming);
void drop_pending_messages(App& app);
void remove_messages_by_id(std::vector<ChatMessage>& messages, std::span<const std::int64_t> ids);
void remember_users(App& app, const std::vector<User>& users);
// The smallest id of at least 1.
std::optional<std::int64_t> oldest_message_id(const std::vector<ChatMessage>& messages);

AppTask snap_messages_to_bottom();
// The keyboard to the open dialog's composer.
AppTask focus_composer();
// Centres the row of this message in "message-scroll" and keeps it there until the user scrolls.
AppTask jump_scroll_task(std::int64_t message_id);

AppTask on_message(App& app, msg::OpenDialog m);
AppTask on_message(App& app, msg::LoadOlderMessages m);
AppTask on_message(App& app, msg::ShowFullMessage m);

AppTask on_event(App& app, ev::DialogSwitched e);
AppTask on_event(App& app, ev::DialogOpened e);
AppTask on_event(App& app, ev::MessagesMerged e);
AppTask on_event(App& app, ev::MessagesRemoved e);
AppTask on_event(App& app, ev::OlderPageLoaded e);
AppTask on_event(App& app, ev::ReadersLoaded e);

}  // namespace qov
