#pragma once
// The composer: editor actions, Enter, sending with an immediately visible pending record, saving
// an edit, replies, typing notices, the unsent text kept per dialog, and settling pending records.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/error_line.hpp"
#include "app/ui_message.hpp"

namespace qov {

AppTask send_composer(App& app);
ChatMessage build_pending_message(std::int64_t local_id, const std::string& dialog_id, std::int64_t chat_id,
                                  const User& own, const std::string& text,
                                  std::optional<std::int64_t> reply_to, const std::string& uuid,
                                  std::int64_t now_ms);
void send_typing_notice(App& app);
void save_composer_text(App& app);
void cancel_edit(App& app);
// Leaving the open dialog: its failed records go into its unsent text.
void keep_failed_sends(App& app);
// Coming back to a dialog whose send failed while it was not open: the failure goes to the error line.
void show_returned_failure(App& app);
// Settles pending records whose UUID comes back in a merged page, before that page is merged.
void settle_echoed_messages(App& app, const std::vector<ChatMessage>& incoming);

AppTask on_message(App& app, msg::ComposerAction m);
AppTask on_message(App& app, msg::SendPressed m);
AppTask on_message(App& app, msg::EnterPressed m);
AppTask on_message(App& app, msg::EnterReleased m);
AppTask on_message(App& app, msg::StartReply m);
AppTask on_message(App& app, msg::CancelReply m);
AppTask on_message(App& app, msg::StartEdit m);
AppTask on_message(App& app, msg::CancelEdit m);
AppTask on_message(App& app, msg::RetrySend m);

AppTask on_event(App& app, ev::SendResult e);
AppTask on_event(App& app, ev::EditResult e);

}  // namespace qov
