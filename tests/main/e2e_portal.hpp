#pragma once
// What the fake portal answers in the end-to-end runs: one signed-in user, one group chat with a few
// messages, and the sign-in's token reply.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_portal.hpp"

namespace qov::test {

inline constexpr std::int64_t kE2eUserId = 7;
inline constexpr std::string_view kE2eDialog = "chat5";
inline constexpr std::string_view kE2eChatTitle = "Команда проекта";
// A colour nothing else on screen has, so the tests can find the chat's avatar in the picture.
inline constexpr std::string_view kE2eChatColour = "#e0208f";

// How the portal answers: at once, late, or not at all (every connection closed without a reply, as
// when the portal is down).
enum class PortalMood { Prompt, Slow, Down };
inline constexpr std::chrono::milliseconds kSlowReply{4000};

// Token replies for the code exchange and refreshes, the own user, the chat list and the dialog's
// messages; anything else gets an empty result.
void script_e2e_portal(FakePortal& portal, PortalMood mood = PortalMood::Prompt);

// A chat of the chat list: its dialog id ("chat<chat_id>"), title, avatar colour and last message.
nlohmann::json e2e_chat_item(std::int64_t chat_id, std::string_view title, std::string_view colour,
                             std::string_view last_text = "Сообщение 3");
// The chat list's reply with these chats.
ScriptedReply e2e_chat_list_reply(const std::vector<nlohmann::json>& chats);

struct E2eMessage {
  std::int64_t id = 0;
  std::int64_t author_id = 0;
  std::string text;
};
// The dialog's message list reply with these messages (oldest first).
std::string e2e_messages_reply(const std::vector<E2eMessage>& messages);
// The dialog's message list reply with messages 1..`last_id` (newest last).
std::string e2e_messages_reply(std::int64_t last_id);
// A page with one message from the other member.
std::string e2e_incoming_reply(std::int64_t id, std::string_view text);

}  // namespace qov::test
