#pragma once
// The portal methods that act on chats, their members and users. Same shape as the message
// methods: one REST method each (the chat list pages through one), errors of the call unchanged.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_result.hpp"
#include "api/method_replies.hpp"
#include "api/records.hpp"

namespace qov {

// "im.v2.Chat.update": {"fields": {"description": text}, "id": chat id}.
Json description_params(std::int64_t chat_id, std::string_view description);

// The whole chat list, at most 10 pages of 200; a failing page fails the listing.
ApiResult<std::vector<Chat>> list_recent(PortalClient& client);
// The chats changed since `last_sync_date` ("%Y-%m-%dT%H:%M:%SZ"), in reply order.
ApiResult<std::vector<Chat>> get_recent(PortalClient& client, std::string_view last_sync_date);
ApiResult<std::int64_t> create_chat(PortalClient& client, std::string_view title,
                                    std::span<const std::int64_t> user_ids);
ApiResult<void> rename_chat(PortalClient& client, std::string_view dialog_id, std::string_view title);
ApiResult<void> mute_chat(PortalClient& client, std::string_view dialog_id, bool mute);
ApiResult<void> pin_chat(PortalClient& client, std::string_view dialog_id, bool pin);
ApiResult<void> hide_recent(PortalClient& client, std::string_view dialog_id);
ApiResult<void> delete_chat(PortalClient& client, std::string_view dialog_id);
ApiResult<void> mark_chat_unread(PortalClient& client, std::string_view dialog_id);
ApiResult<void> remove_chat_user(PortalClient& client, std::string_view dialog_id, std::int64_t user_id);
// Always hides the earlier history from the added members.
ApiResult<void> add_chat_users(PortalClient& client, std::int64_t chat_id,
                               std::span<const std::int64_t> user_ids);
ApiResult<void> update_chat_description(PortalClient& client, std::int64_t chat_id,
                                        std::string_view description);
ApiResult<std::vector<User>> search_users(PortalClient& client, std::string_view query);
ApiResult<void> send_typing(PortalClient& client, std::string_view dialog_id);

}  // namespace qov
