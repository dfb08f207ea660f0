#pragma once
// The forward dialog: recipients, the employee search and the forward itself. The candidate lists
// the screens draw are in app/rules.hpp.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/rules.hpp"
#include "app/ui_message.hpp"

namespace qov {

AppTask on_message(App& app, msg::ForwardOpen m);
AppTask on_message(App& app, msg::ForwardClose m);
AppTask on_message(App& app, msg::ForwardFilterChanged m);
AppTask on_message(App& app, msg::ForwardSearchChanged m);
AppTask on_message(App& app, msg::ForwardSearch m);
AppTask on_message(App& app, msg::ForwardPickRecipient m);
AppTask on_message(App& app, msg::ForwardSend m);
AppTask on_message(App& app, msg::ForwardBack m);

AppTask on_event(App& app, ev::ForwardResult e);
AppTask on_event(App& app, ev::ForwardCandidates e);

// Resets the forward dialog and closes it; the request keys keep their values.
void close_forward_state(ForwardState& state);

// The rules of the dialog; each takes a new key from the state when it builds a request.
// A search to start, nothing to do (the same search runs), or the refusal text.
std::expected<std::optional<PendingForwardSearch>, std::string> forward_search(
    ForwardState& state, std::int64_t own_user_id, std::string_view open_dialog_id, std::uint64_t generation);
std::expected<ForwardCandidate, std::string> pick_forward_recipient(ForwardState& state,
                                                                    std::string_view dialog_id,
                                                                    std::span<const Chat> chats,
                                                                    std::int64_t own_user_id);
struct ForwardRequest {
  std::string source_dialog_id;
  std::string target_dialog_id;
  std::uint64_t request_key = 0;
  std::uint64_t generation = 0;
  std::int64_t message_id = 0;
};
std::expected<ForwardRequest, std::string> prepare_forward(ForwardState& state,
                                                           std::string_view open_dialog_id,
                                                           std::uint64_t generation, bool locked);

}  // namespace qov
