#pragma once
// The "im.v2.Folder.Recent.tail" reply joined into one `FolderPage`: items, chat objects, messages
// and users come in separate sections; gaps are filled from the cached chat of the same dialog and
// unread counts from the portal's counters. Never fails.
#include <cstdint>
#include <vector>

#include "api/counters.hpp"
#include "api/records.hpp"
#include "api/reply_reads.hpp"

namespace qov {

FolderPage parse_recent_list(const Json& reply, std::int64_t own_user_id, const Counters& counters,
                             const std::vector<Chat>& cached_chats);

}  // namespace qov
