/*
 * Builds the parameters for adding members to a chat, writing the history flag as "Y" or "N".
 */
#include "api/chat_params.hpp"

namespace qov {

nlohmann::json add_users_params(std::int64_t chat_id, std::span<const std::int64_t> user_ids,
                                bool hide_history) {
  // Starting from array() keeps an empty span as [] instead of null.
  nlohmann::json ids = nlohmann::json::array();
  for (std::int64_t id : user_ids) ids.push_back(id);
  return nlohmann::json{
      {"chatId", chat_id}, {"hideHistory", hide_history ? "Y" : "N"}, {"userIds", std::move(ids)}};
}

}  // namespace qov
