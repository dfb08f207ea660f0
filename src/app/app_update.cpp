// The dispatch of the update step. Sections:
//   1. every family's handlers (one header each)
//   2. the worker-event frame
//   3. Escape
//   4. app_update
#include "app/app_update.hpp"

// ---- 1. handlers ----
#include "app/attachments.hpp"
#include "app/avatars.hpp"
#include "app/chat_actions.hpp"
#include "app/chat_info_panel.hpp"
#include "app/composer.hpp"
#include "app/description.hpp"
#include "app/dialog.hpp"
#include "app/drafts.hpp"
#include "app/folders.hpp"
#include "app/forwarding.hpp"
#include "app/members.hpp"
#include "app/mentions.hpp"
#include "app/message_actions.hpp"
#include "app/personal_folders.hpp"
#include "app/session.hpp"
#include "app/voice_controls.hpp"
#include "app/window_actions.hpp"

namespace qov {

// ---- 2. worker events ----

AppTask apply_worker_event(App& app, WorkerEvent event) {
  // Set before the dispatch, so a handler that reads now_ms sees the time of this event and not of
  // an earlier one.
  app.now_ms = app.env.clock->now_unix_ms();
  // The lambda is instantiated for every alternative, so an event type without a usable on_event
  // overload stops the build.
  return std::visit([&app](auto&& e) -> AppTask { return on_event(app, std::move(e)); }, std::move(event));
}

// ---- 3. Escape ----

std::optional<UiMessage> escape_message(const App& app) {
  // The order of the checks is the priority, and one press yields at most one message: with the
  // new chat panel and the chat search both open, the first press means NewChatClose and the
  // search has to wait.
  if (!app.own_user) return std::nullopt;
  if (app.new_chat_open) return msg::NewChatClose{};
  if (app.forward.open()) {
    if (app.forward.recipient) return msg::ForwardBack{};
    return msg::ForwardClose{};
  }
  if (app.chat_info_open) {
    // A change in flight swallows the press. Returning none, and not falling through, also keeps
    // the checks below from acting on the dialog while the panel is open.
    if (app.member_editor.in_flight || app.description_editor.in_flight) return std::nullopt;
    if (app.member_editor.pending_removal) return msg::MembersRemoveCancel{};
    if (app.member_editor.adding) return msg::MembersAddCancel{};
    if (app.description_editor.editing) return std::nullopt;
    return msg::CloseChatInfo{};
  }
  const PersonalFoldersState& pf = app.personal_folders;
  if (pf.panel_open && !std::holds_alternative<pf_editor::Idle>(pf.editor)) {
    // Dismiss must carry the session and user of the stamp, so without a stamp there is no message
    // to build.
    if (!pf.stamp) return std::nullopt;
    return msg::PersonalFolders{pf_action::Dismiss{}, pf.stamp->session_uuid, pf.stamp->user_id};
  }
  if (!app.open_dialog_id) return std::nullopt;
  if (app.pending_confirmation) return msg::CancelPending{};
  if (app.chat_search_open) return msg::CloseChatSearch{};
  if (app.pins_open) return msg::ClosePins{};
  if (!app.mentions.suggestions.empty()) return msg::MentionClose{};
  if (app.message_menu.open) return msg::ToggleMessageMenu{app.message_menu.message_id};
  // An edit in progress ends the search here, so a reply target set beside it is not cancelled.
  if (app.edit_target) return std::nullopt;
  if (app.reply_to) return msg::CancelReply{};
  return std::nullopt;
}

// ---- 4. app_update ----

AppTask on_message(App& app, msg::WorkerEvent m) {
  return apply_worker_event(app, std::move(m.event));
}

// Runs the meant message through app_update, so Escape takes the same path as that message sent
// directly. escape_message never yields EscapePressed, so this call does not lead straight back
// here.
AppTask on_message(App& app, msg::EscapePressed) {
  std::optional<UiMessage> meant = escape_message(app);
  if (!meant) return {};
  return app_update(app, std::move(*meant));
}

AppTask app_update(App& app, UiMessage message) {
  return std::visit([&app](auto&& m) -> AppTask { return on_message(app, std::move(m)); },
                    std::move(message));
}

}  // namespace qov
