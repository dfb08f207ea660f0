#pragma once
// The portal methods that act on messages. Each builds the parameters of one REST method, calls
// it through the REST core and reads the reply; an `ApiError` of the call comes back unchanged
// unless a method says otherwise. Worker thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_result.hpp"
#include "api/method_replies.hpp"
#include "api/records.hpp"

namespace qov {

// Dialog ids are texts ("chat<id>" or the partner's user id); other ids are 64-bit integers.

// The id of the new message, or none when the portal named none. Listed failures give
// `ApiError::Portal` "SEND_FAILED".
ApiResult<std::optional<std::int64_t>> send_message(PortalClient& client, std::string_view dialog_id,
                                                    const std::optional<std::string>& text,
                                                    std::optional<std::int64_t> reply_to,
                                                    std::optional<std::int64_t> forward_id,
                                                    std::string_view template_id);
// Falls back to the newer method only when the older one is missing ("ERROR_METHOD_NOT_FOUND").
ApiResult<void> update_message(PortalClient& client, std::int64_t message_id, std::string_view text);
ApiResult<void> delete_message(PortalClient& client, std::int64_t message_id);
// A reaction already in the asked state counts as success.
ApiResult<void> set_reaction(PortalClient& client, std::int64_t message_id, std::string_view reaction,
                             bool add);
ApiResult<void> pin_message(PortalClient& client, std::int64_t message_id, bool personal, bool pin);
ApiResult<std::vector<std::int64_t>> list_pins(PortalClient& client, std::string_view dialog_id,
                                               std::uint32_t limit);
ApiResult<MessagePage> get_message_context(PortalClient& client, std::string_view dialog_id,
                                           std::int64_t chat_id, std::int64_t message_id,
                                           std::uint32_t range);
ApiResult<MessagePage> list_messages(PortalClient& client, std::int64_t chat_id, std::string_view dialog_id,
                                     std::uint32_t limit);
ApiResult<MessagePage> tail_messages(PortalClient& client, std::int64_t chat_id, std::string_view dialog_id,
                                     std::int64_t last_id, std::uint32_t limit);
// With a first id: the messages after it (the last id is ignored); with a last id: the page before
// it; with neither: the newest `limit` messages.
ApiResult<MessagePage> get_dialog_messages(PortalClient& client, std::string_view dialog_id,
                                           std::uint32_t limit, std::optional<std::int64_t> last_id,
                                           std::optional<std::int64_t> first_id);
ApiResult<MessageSearchResult> search_dialog_messages(PortalClient& client, std::int64_t chat_id,
                                                      std::string_view query, std::uint32_t limit);
ApiResult<ReadResult> mark_dialog_read(PortalClient& client, std::string_view dialog_id,
                                       std::optional<std::int64_t> message_id);
// `content_base64`: the whole file as standard Base64; the message text is sent even when empty.
ApiResult<UploadResult> upload_file(PortalClient& client, std::string_view dialog_id,
                                    std::string_view file_name, std::string_view content_base64,
                                    std::string_view message_text);
ApiResult<std::string> get_file_download_url(PortalClient& client, std::int64_t file_id);

}  // namespace qov
