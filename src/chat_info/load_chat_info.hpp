#pragma once
// Loading the full information of one dialog with its member list, for the information panel and
// after member or description changes. Worker thread only; blocks on the portal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_result.hpp"
#include "api/worker_error.hpp"
#include "chat_info/chat_info.hpp"
#include "chat_info/dialog_info.hpp"
#include "chat_info/members.hpp"

namespace qov {

class CacheDb;

// The worker fills this from its signed-in session (`WorkerSession`): its PortalClient, its writing
// cache connection and the signed-in user's id.

struct ChatInfoSession {
  PortalClient& client;
  CacheDb& cache;  // the worker's writing connection
  std::int64_t own_user_id = 0;
};

struct ChatInfoLoad {
  ChatInfo info;                    // member_count = members.size()
  std::vector<ChatMember> members;  // in the portal's order
  // Set when paging stopped at a limit: the list is incomplete and this is the next page's cursor.
  std::optional<std::string> members_cursor;
  friend bool operator==(const ChatInfoLoad&, const ChatInfoLoad&) = default;
};

// The dialog's cached chat, "im.dialog.get", "im.v2.Chat.load" (optional unless the session is
// gone) and, with `with_members`, the member list, falling back to "im.dialog.users.list" when the
// member pages are unavailable.
std::expected<ChatInfoLoad, WorkerError> load_chat_info(const ChatInfoSession& session,
                                                        std::string_view dialog_id, bool with_members);

}  // namespace qov
