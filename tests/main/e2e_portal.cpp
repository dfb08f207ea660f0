#include "main/e2e_portal.hpp"

#include <nlohmann/json.hpp>

namespace qov::test {

namespace {

using Json = nlohmann::json;

std::string iso_date(std::int64_t minute) {
  return "2026-12-19T07:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00+00:00";
}

}  // namespace

std::string e2e_messages_reply(std::int64_t last_id) {
  Json messages = Json::array();
  for (std::int64_t id = 1; id <= last_id; ++id) {
    messages.push_back({{"id", id},
                        {"chat_id", 5},
                        {"author_id", id % 2 ? 8 : kE2eUserId},
                        {"date", iso_date(id % 60)},
                        {"text", "Сообщение " + std::to_string(id)}});
  }
  Json users =
      Json::array({{{"id", 8}, {"name", "Борис Коллегин"}}, {{"id", kE2eUserId}, {"name", "Анна Тестова"}}});
  return Json{{"result", {{"messages", messages}, {"users", users}, {"chat_id", 5}}}}.dump();
}

std::string e2e_incoming_reply(std::int64_t id, std::string_view text) {
  const Json message = {
      {"id", id}, {"chat_id", 5}, {"author_id", 8}, {"date", iso_date(id % 60)}, {"text", text}};
  const Json users = Json::array({{{"id", 8}, {"name", "Борис Коллегин"}}});
  return Json{{"result", {{"messages", Json::array({message})}, {"users", users}, {"chat_id", 5}}}}.dump();
}

void script_e2e_portal(FakePortal& portal, PortalMood mood) {
  const std::string endpoint = portal.rest_endpoint();
  const auto as_mood = [mood](ScriptedReply r) {
    if (mood == PortalMood::Slow) r.delay = kSlowReply;
    if (mood == PortalMood::Down) r.drop = true;
    return r;
  };
  portal.set_token_reply("authorization_code",
                         as_mood(ScriptedReply::json(200, token_reply_json("e2e-access", "e2e-refresh", 3600,
                                                                           endpoint, kE2eUserId))));
  portal.set_token_reply("refresh_token",
                         as_mood(ScriptedReply::json(200, token_reply_json("e2e-access-2", "e2e-refresh-2",
                                                                           3600, endpoint, kE2eUserId))));
  portal.set_default_reply(as_mood(ScriptedReply::result("{}")));
  portal.set_method_reply(
      "im.user.get",
      as_mood(ScriptedReply::result(Json{{"id", kE2eUserId}, {"name", "Анна Тестова"}}.dump())));
  const Json chat_item = {
      {"id", kE2eDialog},
      {"type", "chat"},
      {"title", kE2eChatTitle},
      {"chat_id", 5},
      {"counter", 0},
      {"avatar", {{"color", kE2eChatColour}}},
      {"message", {{"id", 3}, {"text", "Сообщение 3"}, {"author_id", 8}, {"date", iso_date(3)}}}};
  portal.set_method_reply(
      "im.recent.list",
      as_mood(ScriptedReply::result(Json{{"items", Json::array({chat_item})}, {"hasMore", false}}.dump())));
  portal.set_method_reply("im.recent.get",
                          as_mood(ScriptedReply::result(Json{{"items", Json::array()}}.dump())));
  portal.set_method_reply("im.v2.Chat.Message.list",
                          as_mood(ScriptedReply::json(200, e2e_messages_reply(3))));
  portal.set_method_reply("im.dialog.messages.get", as_mood(ScriptedReply::json(200, e2e_messages_reply(3))));
  portal.set_method_reply("im.v2.Chat.Message.send", as_mood(ScriptedReply::result(R"({"id":100})")));
}

}  // namespace qov::test
