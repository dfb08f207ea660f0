/*
 * Merges the cached chat and two portal replies into one chat record, then adds the member list on
 * request. The cache, the dialog call and a lost login are fatal. Other failures of the chat call
 * or the member pages are logged, and the load goes on with less data or another source.
 */
#include "chat_info/load_chat_info.hpp"

#include <utility>

#include "api/message_replies.hpp"
#include "cache/chats.hpp"
#include "util/log.hpp"

namespace qov {
namespace {

constexpr std::string_view kLog = "chat_info";

bool is_login_required(const ApiError& e) {
  return e.kind == ApiError::Kind::LoginRequired;
}

}  // namespace

std::expected<ChatInfoLoad, WorkerError> load_chat_info(const ChatInfoSession& session,
                                                        std::string_view dialog_id, bool with_members) {
  // Read before the portal calls, so a cache failure ends the load without any request.
  auto cached = load_chat(session.cache, dialog_id);
  if (!cached) return std::unexpected(WorkerError::cache(std::move(cached.error())));

  auto dialog = call_method(session.client, "im.dialog.get", Json{{"DIALOG_ID", dialog_id}});
  if (!dialog) return std::unexpected(WorkerError::api(std::move(dialog.error())));

  std::optional<Json> chat_reply;
  auto chat =
      call_method(session.client, "im.v2.Chat.load", Json{{"dialogId", dialog_id}, {"messageLimit", 1}});
  if (chat) {
    chat_reply = std::move(*chat);
  } else if (is_login_required(chat.error())) {
    return std::unexpected(WorkerError::api(std::move(chat.error())));
  } else {
    log::warn(kLog, "im.v2.Chat.load({}): {}", dialog_id, format_api_error(chat.error()));
  }

  ChatInfoLoad load;
  load.info =
      build_chat_info(dialog_id, *dialog, chat_reply ? &*chat_reply : nullptr, *cached, session.own_user_id);
  // Without members the count stays as build_chat_info left it.
  if (!with_members) return load;

  auto members = fetch_chat_members(session.client, dialog_id);
  if (members) {
    load.members = std::move(members->members);
    load.members_cursor = std::move(members->next_cursor);
  } else if (is_login_required(members.error())) {
    return std::unexpected(WorkerError::api(std::move(members.error())));
  } else {
    log::warn(kLog, "Member.tail({}) недоступен ({}); fallback users.list", dialog_id,
              format_api_error(members.error()));
    auto users = call_method(session.client, "im.dialog.users.list", Json{{"DIALOG_ID", dialog_id}});
    if (!users) return std::unexpected(WorkerError::api(std::move(users.error())));
    // The owner comes from the info built above, so this must follow build_chat_info. The cursor
    // stays unset on this path.
    load.members = members_from_users(read_user_list(*users), load.info.owner_id);
  }
  // Counts the loaded entries, so after paging stopped at a limit it is lower than the real
  // membership.
  load.info.member_count = static_cast<std::uint32_t>(load.members.size());
  return load;
}

}  // namespace qov
