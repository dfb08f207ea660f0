/*
 * Builds the JSON bodies the fake portal answers with and installs them for one signed-in user and
 * one chat. The small builders make chat items, message lists and a single incoming message, all
 * sharing iso_date so that timestamps follow from ids. script_e2e_portal combines them into a full
 * set of replies, passing each through the chosen mood, so a slow or unreachable portal affects
 * token and method calls alike.
 */
#include "main/e2e_portal.hpp"

#include <nlohmann/json.hpp>

namespace qov::test {

namespace {

using Json = nlohmann::json;

// Expects 0 to 59: 3 gives 07:03, while a larger value would print an invalid time. Callers with
// unbounded ids take them modulo 60 first.
std::string iso_date(std::int64_t minute) {
  return "2026-12-19T07:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00+00:00";
}

}  // namespace

Json e2e_chat_item(std::int64_t chat_id, std::string_view title, std::string_view colour,
                   std::string_view last_text) {
  return {{"id", "chat" + std::to_string(chat_id)},
          {"type", "chat"},
          {"title", title},
          {"chat_id", chat_id},
          {"counter", 0},
          {"avatar", {{"color", colour}}},
          {"message", {{"id", 3}, {"text", last_text}, {"author_id", 8}, {"date", iso_date(3)}}}};
}

ScriptedReply e2e_chat_list_reply(const std::vector<Json>& chats) {
  return ScriptedReply::result(Json{{"items", chats}, {"hasMore", false}}.dump());
}

std::string e2e_messages_reply(const std::vector<E2eMessage>& list) {
  Json messages = Json::array();
  for (const E2eMessage& m : list) {
    messages.push_back({{"id", m.id},
                        {"chat_id", 5},
                        {"author_id", m.author_id},
                        {"date", iso_date(m.id % 60)},
                        {"text", m.text}});
  }
  Json users =
      Json::array({{{"id", 8}, {"name", "Борис Коллегин"}}, {{"id", kE2eUserId}, {"name", "Анна Тестова"}}});
  return Json{{"result", {{"messages", messages}, {"users", users}, {"chat_id", 5}}}}.dump();
}

std::string e2e_messages_reply(std::int64_t last_id) {
  std::vector<E2eMessage> messages;
  // Odd ids come from user 8 and even ones from kE2eUserId; a last_id of 0 gives an empty list.
  for (std::int64_t id = 1; id <= last_id; ++id)
    messages.push_back({id, id % 2 ? 8 : kE2eUserId, "Сообщение " + std::to_string(id)});
  return e2e_messages_reply(messages);
}

std::string e2e_incoming_reply(std::int64_t id, std::string_view text) {
  const Json message = {
      {"id", id}, {"chat_id", 5}, {"author_id", 8}, {"date", iso_date(id % 60)}, {"text", text}};
  const Json users = Json::array({{{"id", 8}, {"name", "Борис Коллегин"}}});
  // Json::array makes the one-element list explicit, since a bare braced single value can be read
  // as the value itself.
  return Json{{"result", {{"messages", Json::array({message})}, {"users", users}, {"chat_id", 5}}}}.dump();
}

void script_e2e_portal(FakePortal& portal, PortalMood mood) {
  const std::string endpoint = portal.rest_endpoint();
  // Takes the reply by value and returns the changed copy; any mood other than Slow or Down leaves
  // it as it was.
  const auto as_mood = [mood](ScriptedReply r) {
    if (mood == PortalMood::Slow) r.delay = kSlowReply;
    if (mood == PortalMood::Down) r.drop = true;
    return r;
  };
  portal.set_token_reply("authorization_code",
                         as_mood(ScriptedReply::json(200, token_reply_json("e2e-access", "e2e-refresh", 3600,
                                                                           endpoint, kE2eUserId))));
  // The refreshed tokens differ from the first pair, so a request made after a refresh can be told
  // apart.
  portal.set_token_reply("refresh_token",
                         as_mood(ScriptedReply::json(200, token_reply_json("e2e-access-2", "e2e-refresh-2",
                                                                           3600, endpoint, kE2eUserId))));
  portal.set_default_reply(as_mood(ScriptedReply::result("{}")));
  portal.set_method_reply(
      "im.user.get",
      as_mood(ScriptedReply::result(Json{{"id", kE2eUserId}, {"name", "Анна Тестова"}}.dump())));
  portal.set_method_reply("im.recent.list",
                          as_mood(e2e_chat_list_reply({e2e_chat_item(5, kE2eChatTitle, kE2eChatColour)})));
  portal.set_method_reply("im.recent.get",
                          as_mood(ScriptedReply::result(Json{{"items", Json::array()}}.dump())));
  // The message body already carries its own "result" key, so it goes out through json() and not
  // through result().
  portal.set_method_reply("im.v2.Chat.Message.list",
                          as_mood(ScriptedReply::json(200, e2e_messages_reply(3))));
  portal.set_method_reply("im.dialog.messages.get", as_mood(ScriptedReply::json(200, e2e_messages_reply(3))));
  portal.set_method_reply("im.v2.Chat.Message.send", as_mood(ScriptedReply::result(R"({"id":100})")));
}

}  // namespace qov::test
