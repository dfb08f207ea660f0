/*
 * Sends the request for one dialog and maps its JSON reply field by field. The mapping is separate
 * from the call, so it also works on a reply already at hand; only a failed call yields an error.
 */
#include "chat_info/dialog_info.hpp"

#include "api/count.hpp"

namespace qov {
namespace {

std::vector<DialogReader> read_readers(const Json* list) {
  std::vector<DialogReader> out;
  if (!list || !list->is_array()) return out;
  for (const Json& e : *list) {
    auto user_id = json_i64(e, {"user_id"});
    // A reader without a user id is dropped, while one lacking a name or message id stays with ""
    // or 0.
    if (!user_id) continue;
    out.push_back(DialogReader{*user_id, json_str(e, {"user_name", "name"}).value_or(""),
                               json_i64(e, {"message_id"}).value_or(0)});
  }
  return out;
}

}  // namespace

DialogInfo read_dialog_info(const Json& r, std::string_view asked_dialog_id) {
  DialogInfo d;
  // Stays empty when absent, whereas the chat and owner ids below fall back to 0.
  d.last_message_id = json_i64(r, {"last_message_id", "last_id"});
  d.dialog_id = json_str(r, {"dialog_id"}).value_or(std::string(asked_dialog_id));
  d.title = json_str(r, {"name", "title"}).value_or("");
  d.type = json_str(r, {"type"}).value_or("");
  d.readers = read_readers(json_member(r, "readed_list"));
  d.description = json_str(r, {"description"}).value_or("");
  d.role = json_str(r, {"role"}).value_or("");
  d.permissions = read_permission_map(json_member(r, "permissions"));
  d.restrictions = read_restriction_map(json_member(r, "restrictions"));
  d.chat_id = json_i64(r, {"id", "chat_id"}).value_or(0);
  d.owner_id = json_i64(r, {"owner", "owner_id"}).value_or(0);
  d.unread_counter = positive_count(json_i64(r, {"counter"}));
  return d;
}

ApiResult<DialogInfo> get_dialog_info(PortalClient& client, std::string_view dialog_id) {
  auto r = call_method(client, "im.dialog.get", Json{{"DIALOG_ID", dialog_id}});
  if (!r) return std::unexpected(std::move(r.error()));
  return read_dialog_info(*r, dialog_id);
}

}  // namespace qov
