#pragma once
// Presence of users from portal user objects, and the dialog ids of unread chats.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "api/reply_reads.hpp"

namespace qov {

// Trimmed, ASCII-lower-cased, then "offline", "online", "mobile-online", "away", "idle", "dnd",
// "break" give 0..6; anything else kPresenceNone.
std::uint8_t parse_user_status(std::string_view text);
// "lastActivityDate", then "last_activity_date": the first whose date is after the epoch.
std::optional<std::int64_t> read_last_activity(const Json& user);
// None unless `expected` > 0 is the object's "id" (or "ID") and a status or last activity is known.
std::optional<UserPresence> read_user_presence(const Json& user, std::int64_t expected);
// The partner's presence in an "im.v2.Chat.load" reply of a personal dialog.
std::optional<UserPresence> reply_dialog_presence(const Json& reply, std::string_view dialog_id);
// The stored presence of a personal dialog ("user" kind) when it belongs to the dialog's partner.
std::optional<UserPresence> chat_dialog_presence(const Chat& chat);

inline constexpr std::size_t kMaxFlaggedDialogIds = 200;
// Dialog ids of chats with unread messages or marked unread, in list order, each once, at most 200.
std::vector<std::string> collect_flagged_dialog_ids(const std::vector<Chat>& chats);

}  // namespace qov
