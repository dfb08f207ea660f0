#pragma once
// What the fake portal answers in the end-to-end runs: one signed-in user, one group chat with a few
// messages, and the sign-in's token reply.
#include <cstdint>
#include <string>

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

// The dialog's message list reply with messages 1..`last_id` (newest last).
std::string e2e_messages_reply(std::int64_t last_id);
// A page with one message from the other member.
std::string e2e_incoming_reply(std::int64_t id, std::string_view text);

}  // namespace qov::test
