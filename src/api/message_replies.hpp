#pragma once
// Readers of the portal's message and user replies. They never fail: a missing or unusable member
// gives its default.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/records.hpp"
#include "api/reply_reads.hpp"

namespace qov {

// Indexes built once per reply; a repeated id keeps the later entry.
using UsersById = std::unordered_map<std::int64_t, User>;
using FilesById = std::unordered_map<std::int64_t, FileInfo>;  // files with id 0 left out

UsersById index_users(const std::vector<User>& users);
void add_file_to_index(FilesById& index, FileInfo file);

User parse_user(const Json& user);
// An array of user objects, or an object keyed by id (values in ascending byte order of the keys).
std::vector<User> read_user_list(const Json& users);
FileInfo read_file_info(const Json& file);
// params.REPLY_ID as an integer or integer text; a boolean gives none.
std::optional<std::int64_t> message_reply_id(const Json& message);

// One message of the "im.v2.Chat.Message.*" replies (no reactions; `read_message_page` adds them).
ChatMessage read_message(const Json& message, std::string_view dialog_id, std::int64_t fallback_chat_id,
                         const UsersById& users_by_id, const FilesById& files_by_id);
// One message of "im.dialog.messages.get" / "im.dialog.messages.search".
ChatMessage read_dialog_message(const Json& message, std::string_view dialog_id,
                                std::int64_t fallback_chat_id, const UsersById& users_by_id);
// A whole "im.v2.Chat.Message.list" / ".tail" / ".getContext" reply.
MessagePage read_message_page(const Json& reply, std::string_view dialog_id, std::int64_t chat_id);
// Message ids of a pins list, each once, in order of first appearance, only ids above 0.
std::vector<std::int64_t> collect_pinned_message_ids(const Json& pins);

}  // namespace qov
