#pragma once
// Parameter objects of portal methods that more than one caller builds.
#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

namespace qov {

// "im.v2.Chat.addUsers": {"chatId": n, "hideHistory": "Y"|"N", "userIds": [ids in order]}.
nlohmann::json add_users_params(std::int64_t chat_id, std::span<const std::int64_t> user_ids,
                                bool hide_history);

}  // namespace qov
