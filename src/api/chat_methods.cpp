/*
 * Wraps chat, member and user requests to the portal as typed functions. Each one builds a JSON
 * parameter object, passes it to call_method and hands a failed call's error back unchanged.
 * Successful replies are either turned into records by the reply readers or dropped where the
 * caller needs only success or failure. Nothing here retries or keeps state between calls.
 */
#include "api/chat_methods.hpp"

#include <utility>

#include "api/chat_params.hpp"

namespace qov {
namespace {

constexpr std::int64_t kUserSearchLimit = 20;

// Success means that the call itself returned a value; what the reply holds is not examined. The
// error is moved through, so its kind and text survive.
ApiResult<void> drop_value(ApiResult<Json> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

}  // namespace

Json description_params(std::int64_t chat_id, std::string_view description) {
  return Json{{"fields", Json{{"description", description}}}, {"id", chat_id}};
}

// RecentListing carries the state between pages: offset() feeds the next request and add_page()
// says whether to go on. An error on a later page discards the chats gathered so far, so a caller
// never mistakes a partial list for the whole one.
ApiResult<std::vector<Chat>> list_recent(PortalClient& client) {
  RecentListing listing;
  for (;;) {
    auto r =
        call_method(client, "im.recent.list",
                    Json{{"LIMIT", kRecentPageSize}, {"OFFSET", listing.offset()}, {"SKIP_OPENLINES", "Y"}});
    if (!r) return std::unexpected(std::move(r.error()));
    if (!listing.add_page(*r)) break;
  }
  return listing.take();
}

// A single request with no paging, unlike list_recent; both leave out open lines through
// SKIP_OPENLINES.
ApiResult<std::vector<Chat>> get_recent(PortalClient& client, std::string_view last_sync_date) {
  auto r =
      call_method(client, "im.recent.get", Json{{"LAST_SYNC_DATE", last_sync_date}, {"SKIP_OPENLINES", "Y"}});
  if (!r) return std::unexpected(std::move(r.error()));
  return read_recent_get_reply(*r);
}

ApiResult<std::int64_t> create_chat(PortalClient& client, std::string_view title,
                                    std::span<const std::int64_t> user_ids) {
  // An explicit array makes an empty span go out as []; a default Json would stay null when
  // nothing is pushed.
  Json users = Json::array();
  for (std::int64_t id : user_ids) users.push_back(id);
  auto r = call_method(client, "im.chat.add",
                       Json{{"TITLE", title}, {"TYPE", "CHAT"}, {"USERS", std::move(users)}});
  if (!r) return std::unexpected(std::move(r.error()));
  // A second way to fail: the call succeeded but its reply yields no id. That becomes a Format
  // error, so callers can tell it from a failed call.
  auto id = read_create_chat_reply(*r);
  if (!id) return std::unexpected(ApiError::format(std::move(id.error())));
  return *id;
}

ApiResult<void> rename_chat(PortalClient& client, std::string_view dialog_id, std::string_view title) {
  return drop_value(
      call_method(client, "im.chat.updateTitle", Json{{"DIALOG_ID", dialog_id}, {"TITLE", title}}));
}

ApiResult<void> mute_chat(PortalClient& client, std::string_view dialog_id, bool mute) {
  // The flag travels as the text "Y" or "N", not as a JSON boolean.
  return drop_value(
      call_method(client, "im.chat.mute", Json{{"DIALOG_ID", dialog_id}, {"MUTE", mute ? "Y" : "N"}}));
}

ApiResult<void> pin_chat(PortalClient& client, std::string_view dialog_id, bool pin) {
  // Pinning and unpinning are two separate methods with the same parameters, so the flag picks the
  // name. The im.v2 methods here spell the key dialogId, the older ones DIALOG_ID.
  return drop_value(
      call_method(client, pin ? "im.v2.Chat.pin" : "im.v2.Chat.unpin", Json{{"dialogId", dialog_id}}));
}

ApiResult<void> hide_recent(PortalClient& client, std::string_view dialog_id) {
  return drop_value(call_method(client, "im.recent.hide", Json{{"DIALOG_ID", dialog_id}}));
}

ApiResult<void> delete_chat(PortalClient& client, std::string_view dialog_id) {
  return drop_value(call_method(client, "im.v2.Chat.delete", Json{{"dialogId", dialog_id}}));
}

ApiResult<void> mark_chat_unread(PortalClient& client, std::string_view dialog_id) {
  return drop_value(call_method(client, "im.v2.Chat.unread", Json{{"dialogId", dialog_id}}));
}

ApiResult<void> remove_chat_user(PortalClient& client, std::string_view dialog_id, std::int64_t user_id) {
  return drop_value(
      call_method(client, "im.v2.Chat.deleteUser", Json{{"dialogId", dialog_id}, {"userId", user_id}}));
}

ApiResult<void> add_chat_users(PortalClient& client, std::int64_t chat_id,
                               std::span<const std::int64_t> user_ids) {
  // The true is what hides earlier history: it becomes hideHistory "Y". This call takes the
  // numeric chat id, not the dialog id that the removal uses.
  return drop_value(call_method(client, "im.v2.Chat.addUsers", add_users_params(chat_id, user_ids, true)));
}

ApiResult<void> update_chat_description(PortalClient& client, std::int64_t chat_id,
                                        std::string_view description) {
  return drop_value(call_method(client, "im.v2.Chat.update", description_params(chat_id, description)));
}

// Asks for at most kUserSearchLimit users in one request, so further matches are not fetched.
ApiResult<std::vector<User>> search_users(PortalClient& client, std::string_view query) {
  auto r = call_method(client, "im.search.user.list", Json{{"FIND", query}, {"LIMIT", kUserSearchLimit}});
  if (!r) return std::unexpected(std::move(r.error()));
  return read_search_users_reply(*r);
}

ApiResult<void> send_typing(PortalClient& client, std::string_view dialog_id) {
  return drop_value(call_method(client, "im.dialog.writing", Json{{"DIALOG_ID", dialog_id}}));
}

}  // namespace qov
