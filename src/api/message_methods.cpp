/*
 * Turns typed arguments into the parameter object of a REST method, sends it through `call_method`
 * and hands a successful reply to the matching reader. Every function tests the result before
 * using the reply, and a failed call normally leaves at once with its error moved out.
 * `update_message` and `set_reaction` first look at the portal code of the error, which can lead
 * to a second call or to success. `send_message` and `get_file_download_url` can also turn a
 * successful call into an error, judging by what the reply holds.
 */
#include "api/message_methods.hpp"

#include <utility>

#include "api/message_replies.hpp"

namespace qov {
namespace {

// The largest signed 64-bit value, sent as LAST_ID when the caller gives no bound, so that no id
// lies above it.
constexpr std::int64_t kNoLastId = 9223372036854775807;
// The largest signed 32-bit value; `list_pins` sends it as the starting point of a descending
// listing.
constexpr std::int64_t kPinsFromTop = 2147483647;

// Portal codes are compared byte for byte.
bool is_portal_code(const ApiError& e, std::string_view code) {
  // The kind is tested too, so an error of another kind that carries the same code text does not
  // match.
  return e.kind == ApiError::Kind::Portal && e.code == code;
}

// Keeps the error and discards the JSON of a success, for methods whose callers need only the
// outcome.
ApiResult<void> drop_value(ApiResult<Json> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

}  // namespace

// Failure has two layers: the call itself can fail, or it can succeed with a reply that lists
// failures. Unset options add no field, while a text that is set but empty is still sent.
ApiResult<std::optional<std::int64_t>> send_message(PortalClient& client, std::string_view dialog_id,
                                                    const std::optional<std::string>& text,
                                                    std::optional<std::int64_t> reply_to,
                                                    std::optional<std::int64_t> forward_id,
                                                    std::string_view template_id) {
  Json fields = Json::object();
  // The forwarded id is a text keyed by the template id: template "t1" with message 42 gives
  // {"t1":"42"}.
  if (forward_id) fields["forwardIds"] = Json{{std::string(template_id), std::to_string(*forward_id)}};
  if (text) fields["message"] = *text;
  if (reply_to) fields["replyId"] = std::to_string(*reply_to);
  // Sent with every message, because `read_send_reply` may have to look up the new id under this
  // same key.
  fields["templateId"] = std::string(template_id);
  auto r = call_method(client, "im.v2.Chat.Message.send", Json{{"dialogId", dialog_id}, {"fields", fields}});
  if (!r) return std::unexpected(std::move(r.error()));
  SendReply reply = read_send_reply(*r, template_id);
  if (reply.failure) return std::unexpected(ApiError::portal("SEND_FAILED", std::move(*reply.failure)));
  return reply.id;
}

ApiResult<void> update_message(PortalClient& client, std::int64_t message_id, std::string_view text) {
  // The older method goes first. Any error other than the missing method returns without a second
  // call, so a refused edit is not tried again by another route.
  auto first = call_method(client, "im.message.update", Json{{"MESSAGE", text}, {"MESSAGE_ID", message_id}});
  if (first) return {};
  if (!is_portal_code(first.error(), "ERROR_METHOD_NOT_FOUND"))
    return std::unexpected(std::move(first.error()));
  // The newer method nests the text under "fields" and calls the id "id". If this call fails too,
  // the caller sees its error and not the first one.
  return drop_value(call_method(client, "im.v2.Chat.Message.update",
                                Json{{"fields", Json{{"message", text}}}, {"id", message_id}}));
}

ApiResult<void> delete_message(PortalClient& client, std::int64_t message_id) {
  return drop_value(call_method(client, "im.message.delete", Json{{"MESSAGE_ID", message_id}}));
}

ApiResult<void> set_reaction(PortalClient& client, std::int64_t message_id, std::string_view reaction,
                             bool add) {
  auto r = call_method(client, add ? "im.v2.Chat.Message.Reaction.add" : "im.v2.Chat.Message.Reaction.delete",
                       Json{{"messageId", message_id}, {"reaction", reaction}});
  if (r) return {};
  // Only a reference: the error stays in `r` until the final return moves it out, so the code
  // tests below still read it intact.
  const ApiError& e = r.error();
  // Each code is accepted for one direction only. REACTION_NOT_FOUND is success when removing, but
  // stays an error when adding.
  if (add && is_portal_code(e, "REACTION_ALREADY_SET")) return {};
  if (!add && (is_portal_code(e, "REACTION_NOT_FOUND") || is_portal_code(e, "REACTION_ALREADY_DELETED")))
    return {};
  return std::unexpected(std::move(r.error()));
}

ApiResult<void> pin_message(PortalClient& client, std::int64_t message_id, bool personal, bool pin) {
  // The two method pairs name their parameter differently: "messageId" for the personal pair, "id"
  // for the other.
  if (personal) {
    return drop_value(call_method(client,
                                  pin ? "im.v2.Chat.Message.pinPersonal" : "im.v2.Chat.Message.unpinPersonal",
                                  Json{{"messageId", message_id}}));
  }
  return drop_value(call_method(client, pin ? "im.v2.Chat.Message.pin" : "im.v2.Chat.Message.unpin",
                                Json{{"id", message_id}}));
}

// Asks for descending ids from `kPinsFromTop` down. The ids come back in the order of the reply,
// without sorting.
ApiResult<std::vector<std::int64_t>> list_pins(PortalClient& client, std::string_view dialog_id,
                                               std::uint32_t limit) {
  auto r = call_method(client, "im.v2.Chat.Pin.tail",
                       Json{{"dialogId", dialog_id},
                            {"filter", Json{{"lastId", kPinsFromTop}}},
                            {"limit", limit},
                            {"order", Json{{"id", "DESC"}}}});
  if (!r) return std::unexpected(std::move(r.error()));
  return read_pins_reply(*r);
}

// Only the message id and range go to the portal. The dialog and chat ids serve to fill in the
// page that is read from the reply.
ApiResult<MessagePage> get_message_context(PortalClient& client, std::string_view dialog_id,
                                           std::int64_t chat_id, std::int64_t message_id,
                                           std::uint32_t range) {
  auto r = call_method(client, "im.v2.Chat.Message.getContext", Json{{"id", message_id}, {"range", range}});
  if (!r) return std::unexpected(std::move(r.error()));
  return read_message_page(*r, dialog_id, chat_id);
}

ApiResult<MessagePage> list_messages(PortalClient& client, std::int64_t chat_id, std::string_view dialog_id,
                                     std::uint32_t limit) {
  auto r = call_method(client, "im.v2.Chat.Message.list", Json{{"chatId", chat_id}, {"limit", limit}});
  if (!r) return std::unexpected(std::move(r.error()));
  return read_message_page(*r, dialog_id, chat_id);
}

// Asks for ascending ids, but callers need not rely on the portal's order, since
// `read_message_page` sorts the page itself.
ApiResult<MessagePage> tail_messages(PortalClient& client, std::int64_t chat_id, std::string_view dialog_id,
                                     std::int64_t last_id, std::uint32_t limit) {
  auto r = call_method(client, "im.v2.Chat.Message.tail",
                       Json{{"chatId", chat_id},
                            {"filter", Json{{"lastId", last_id}}},
                            {"limit", limit},
                            {"order", Json{{"id", "ASC"}}}});
  if (!r) return std::unexpected(std::move(r.error()));
  return read_message_page(*r, dialog_id, chat_id);
}

ApiResult<MessagePage> get_dialog_messages(PortalClient& client, std::string_view dialog_id,
                                           std::uint32_t limit, std::optional<std::int64_t> last_id,
                                           std::optional<std::int64_t> first_id) {
  Json params{{"DIALOG_ID", dialog_id}, {"LIMIT", limit}};
  // One bound is sent, never both. A first id wins; otherwise LAST_ID is always present, as
  // `kNoLastId` if the caller gave none.
  if (first_id) {
    params["FIRST_ID"] = *first_id;
  } else {
    params["LAST_ID"] = last_id.value_or(kNoLastId);
  }
  auto r = call_method(client, "im.dialog.messages.get", std::move(params));
  if (!r) return std::unexpected(std::move(r.error()));
  // The last argument is true only when neither bound was given. Then the reader cuts a reply
  // longer than `limit` down to its newest messages.
  return read_dialog_messages_reply(*r, dialog_id, limit, !first_id && !last_id);
}

// Searches by the numeric chat id, so no dialog id is known here and the messages found carry an
// empty one.
ApiResult<MessageSearchResult> search_dialog_messages(PortalClient& client, std::int64_t chat_id,
                                                      std::string_view query, std::uint32_t limit) {
  auto r = call_method(client, "im.dialog.messages.search",
                       Json{{"CHAT_ID", chat_id}, {"LIMIT", limit}, {"SEARCH_MESSAGE", query}});
  if (!r) return std::unexpected(std::move(r.error()));
  return read_search_reply(*r, chat_id);
}

ApiResult<ReadResult> mark_dialog_read(PortalClient& client, std::string_view dialog_id,
                                       std::optional<std::int64_t> message_id) {
  Json params{{"DIALOG_ID", dialog_id}};
  // Without a message id the member is left out altogether, not sent as null or 0.
  if (message_id) params["MESSAGE_ID"] = *message_id;
  auto r = call_method(client, "im.dialog.read", std::move(params));
  if (!r) return std::unexpected(std::move(r.error()));
  return read_mark_read_reply(*r);
}

ApiResult<UploadResult> upload_file(PortalClient& client, std::string_view dialog_id,
                                    std::string_view file_name, std::string_view content_base64,
                                    std::string_view message_text) {
  auto r = call_method(
      client, "im.v2.File.upload",
      Json{{"dialogId", dialog_id},
           {"fields", Json{{"content", content_base64}, {"message", message_text}, {"name", file_name}}}});
  if (!r) return std::unexpected(std::move(r.error()));
  // A successful upload can still lack a message id or a file in its result, since the reader
  // takes both only if the reply names them.
  return read_upload_reply(*r);
}

ApiResult<std::string> get_file_download_url(PortalClient& client, std::int64_t file_id) {
  auto r = call_method(client, "im.v2.File.download", Json{{"fileId", file_id}});
  if (!r) return std::unexpected(std::move(r.error()));
  // A reply without a usable link becomes a format error, so callers never get a success that has
  // no link text behind it.
  if (auto url = read_download_url(*r)) return *url;
  return std::unexpected(ApiError::format("нет downloadUrl в im.v2.File.download"));
}

}  // namespace qov
