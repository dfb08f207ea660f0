#pragma once
// The client's data model of chats, messages, files, reactions and users. Plain values; fields
// in record order (the stored JSON forms in records_json.hpp write them in this order).
// Times marked "ms" are Unix milliseconds, 0 when unknown.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qov {

// Presence status codes.
inline constexpr std::uint8_t kPresenceOffline = 0;
inline constexpr std::uint8_t kPresenceOnline = 1;
inline constexpr std::uint8_t kPresenceMobileOnline = 2;
inline constexpr std::uint8_t kPresenceAway = 3;
inline constexpr std::uint8_t kPresenceIdle = 4;
inline constexpr std::uint8_t kPresenceDnd = 5;
inline constexpr std::uint8_t kPresenceBreak = 6;
inline constexpr std::uint8_t kPresenceNone = 255;

// Exists only when the status is known or a last-activity time is present.
struct UserPresence {
  std::int64_t user_id = 0;
  std::uint8_t status = kPresenceNone;
  std::optional<std::int64_t> last_activity;  // ms
  friend bool operator==(const UserPresence&, const UserPresence&) = default;
};

// A chat's newest message as the chat list shows it.
struct MessagePreview {
  std::int64_t id = 0;
  std::string text;  // portal markup, as sent
  std::int64_t author_id = 0;
  std::string author_name;
  std::int64_t date = 0;  // ms
  bool has_file = false;  // a file or another attachment
  friend bool operator==(const MessagePreview&, const MessagePreview&) = default;
};

// One chat of the list. The first fourteen fields are stored; `presence` never is.
struct Chat {
  std::string dialog_id;  // partner's user id for a private dialog, "chat<id>" for a group
  std::int64_t chat_id = 0;
  std::string kind;  // portal chat type as sent; "user" is a private dialog
  std::string title;
  std::string avatar;  // URL or empty
  std::string color;   // "#rrggbb" or empty
  std::uint32_t unread = 0;
  bool unread_marked = false;
  std::optional<MessagePreview> last_message;
  std::int64_t date_last_activity = 0;  // ms
  bool pinned = false;
  bool muted = false;
  std::optional<std::int64_t> marked_id;
  std::optional<std::int64_t> last_read_message_id;
  std::optional<UserPresence> presence;
  friend bool operator==(const Chat&, const Chat&) = default;
};

struct FileInfo {
  std::int64_t id = 0;
  std::string name;
  std::uint64_t size = 0;  // bytes
  bool image = false;
  std::string extension;
  bool is_voice_note = false;
  std::optional<double> duration;  // media length as the portal gives it
  friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

struct ReactionUser {
  std::int64_t id = 0;
  std::string name;
  std::string avatar;
  friend bool operator==(const ReactionUser&, const ReactionUser&) = default;
};

struct Reaction {
  std::string code;
  std::uint32_t count = 0;
  bool own = false;  // the signed-in user gave it
  std::vector<ReactionUser> users;
  friend bool operator==(const Reaction&, const Reaction&) = default;
};

// Origin of a forwarded message.
struct ForwardInfo {
  std::string id;  // source message id, possibly empty
  std::int64_t user_id = 0;
  std::optional<std::string> chat_title;
  std::optional<std::string> chat_type;
  friend bool operator==(const ForwardInfo&, const ForwardInfo&) = default;
};

// One message of a dialog. No JSON form of its own; forward, files and reactions are stored as JSON.
struct ChatMessage {
  std::int64_t chat_id = 0;
  std::int64_t id = 0;  // negative while the message is still being sent
  std::string dialog_id;
  std::int64_t author_id = 0;  // 0: no author
  std::string author_name;
  std::int64_t date = 0;  // ms
  std::string text;       // portal markup
  bool unread = false;
  bool system = false;
  std::optional<std::string> uuid;
  bool edited = false;
  bool deleted = false;
  bool viewed_by_others = false;
  std::optional<std::int64_t> reply_to;
  std::optional<ForwardInfo> forward;
  std::vector<FileInfo> files;
  std::vector<Reaction> reactions;  // ascending byte order of codes
  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// One page of a portal chat folder, as the cache keeps it between runs.
struct FolderPage {
  std::vector<Chat> chats;
  std::optional<std::string> cursor;  // for the next page
  bool has_more = false;
  friend bool operator==(const FolderPage&, const FolderPage&) = default;
};

// No JSON form; the cache's users table stores it as columns.
struct User {
  std::int64_t id = 0;
  std::string name;
  std::string avatar;  // URL or empty
  std::string color;   // "#rrggbb" or empty
  std::string work_position;
  std::string status;  // the portal's status text
  friend bool operator==(const User&, const User&) = default;
};

// One page of a dialog's messages.
struct MessagePage {
  std::string dialog_id;
  std::vector<ChatMessage> messages;  // id ascending
  std::vector<User> users;            // as the reply lists them
  std::int64_t chat_id = 0;
  bool has_next_page = false;
  bool has_prev_page = false;
  friend bool operator==(const MessagePage&, const MessagePage&) = default;
};

}  // namespace qov
