#pragma once
// What the message, chat and user methods take from a successful reply. Pure functions over the
// reply value ("result" of the portal's answer, or the whole answer); none of them fails on a
// missing or mistyped member.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "api/records.hpp"
#include "api/reply_reads.hpp"

namespace qov {

struct UploadResult {
  std::optional<std::int64_t> message_id;
  std::optional<FileInfo> file;
  friend bool operator==(const UploadResult&, const UploadResult&) = default;
};

struct ReadResult {
  std::optional<std::int64_t> last_id;
  std::int64_t chat_id = 0;
  std::uint32_t counter = 0;  // unread messages left
  friend bool operator==(const ReadResult&, const ReadResult&) = default;
};

struct MessageSearchResult {
  std::vector<ChatMessage> messages;  // id ascending
  std::vector<User> users;            // as the reply lists them
  friend bool operator==(const MessageSearchResult&, const MessageSearchResult&) = default;
};

// ---- messages ----

struct SendReply {
  std::optional<std::int64_t> id;
  // Set when the portal listed failures; the text renders the failure map.
  std::optional<std::string> failure;
  friend bool operator==(const SendReply&, const SendReply&) = default;
};
// "failureMap" (non-empty object) first, then the number "id", then "uuidMap"[template id].
SendReply read_send_reply(const Json& reply, std::string_view template_id);
// The entries of a failure map in key order as "key: value", joined by "; ".
std::string describe_failure_map(const Json& failure_map);

// Ids of the "pins" array, in order; elements without an id skipped.
std::vector<std::int64_t> read_pins_reply(const Json& reply);

// "im.dialog.messages.get": sorted by id; with `keep_newest` only the newest `limit` remain.
MessagePage read_dialog_messages_reply(const Json& reply, std::string_view dialog_id, std::uint32_t limit,
                                       bool keep_newest);
// "im.dialog.messages.search": messages with an empty dialog id, sorted by id; no trimming.
MessageSearchResult read_search_reply(const Json& reply, std::int64_t chat_id);

ReadResult read_mark_read_reply(const Json& reply);
UploadResult read_upload_reply(const Json& reply);
// "downloadUrl", "download_url", "url"; none when no key gives a text.
std::optional<std::string> read_download_url(const Json& reply);

// ---- chats and users ----

inline constexpr std::int64_t kRecentPageSize = 200;
inline constexpr int kMaxRecentRequests = 10;

// The pages of "im.recent.list", gathered in order: the first occurrence of a dialog wins.
class RecentListing {
 public:
  // Takes one reply; false when the listing is complete.
  bool add_page(const Json& reply);
  std::int64_t offset() const { return offset_; }
  int requests() const { return requests_; }
  // The chats in chat-list order.
  std::vector<Chat> take();

 private:
  std::vector<Chat> chats_;
  std::unordered_set<std::string> seen_;
  std::int64_t offset_ = 0;
  int requests_ = 0;
};

// "im.recent.get": a bare array or "items"; chats without a dialog id dropped; reply order kept.
std::vector<Chat> read_recent_get_reply(const Json& reply);

// The new chat's id, or the text of the format failure ("chat id" or "неожиданный ответ im.chat.add").
std::expected<std::int64_t, std::string> read_create_chat_reply(const Json& reply);

// Users of "im.search.user.list" without those of id 0, in reply order.
std::vector<User> read_search_users_reply(const Json& reply);

}  // namespace qov
