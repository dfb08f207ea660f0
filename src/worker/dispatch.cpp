/*
 * Takes one worker command, picks its handler by the command's type and tells the caller whether
 * to go on. The handlers return nothing through here: their results leave by way of the shared
 * WorkerState, and the only answer passed back is the bool. Around the call the code compares the
 * portal client and its reply count before and after, so that a command the portal answered during
 * an outage brings the connection status back at once. The two values have to be taken before the
 * handler runs, because a handler may change the session.
 */
#include "worker/dispatch.hpp"

#include <type_traits>

#include "transport/abandon.hpp"
#include "util/log.hpp"
#include "worker/chat_actions.hpp"
#include "worker/chat_info_commands.hpp"
#include "worker/drafts.hpp"
#include "worker/enter_dialog.hpp"
#include "worker/files.hpp"
#include "worker/folders.hpp"
#include "worker/message_commands.hpp"
#include "worker/message_window.hpp"
#include "worker/periodic_sync.hpp"
#include "worker/personal_folders_op.hpp"
#include "worker/search_pins.hpp"
#include "worker/session.hpp"
#include "worker/voice.hpp"

namespace qov {

namespace {

// Inherits from every lambda it is given and puts their call operators into one overload set, so
// std::visit picks the arm by the type held in the command. There is no catch-all arm: a command
// type that no arm accepts stops the build, so a new command needs an arm here.
template <class... F>
struct Arms : F... {
  using F::operator()...;
};

// A command's answer from the portal ends an outage at once: the client shows online and the round
// after the command starts with the chat list instead of waiting for the offline retry.
void note_portal_answer(WorkerState& state, const PortalClient* client, std::uint64_t replies_before) {
  // The order of these tests matters. The handler may have dropped or replaced the session, so the
  // old client pointer is first only compared, and replies() is read through it only once it
  // equals the live session's client. With a count of 7 before and 9 after, the portal has
  // answered; with 7 and 7 the command got no answer and the outage stays as it was.
  if (!state.unreachable || !state.session || state.session->client.get() != client ||
      client->replies() == replies_before)
    return;
  set_connection_status(state, true, "");
  state.timers.chat_list = 0;
}

}  // namespace

bool dispatch_worker_command(WorkerState& state, WorkerCommand command) {
  // Logged before the handler runs, so when a handler blocks, the last command in the debug log is
  // the one still in progress.
  log::debug("worker", "команда {}", worker_command_name(command));
  // The user's command runs each of its calls to the end.
  AbandonWhen never(nullptr);
  // A plain pointer, kept to recognise the client later. It does not keep the client alive through
  // the handler.
  const PortalClient* client = state.session ? state.session->client.get() : nullptr;
  // Without a session the pointer is null and the count 0. A login that then creates a session
  // leaves a client that differs from null, so it is not taken for an answer during an outage.
  const std::uint64_t replies = client ? client->replies() : 0;
  WorkerState& s = state;
  // All arms must return the same type for std::visit, so each void handler is followed by a comma
  // and true. Shutdown alone returns false and calls no handler.
  const bool go_on = std::visit(
      Arms{
          [&](const cmd::Shutdown&) { return false; },
          [&](const cmd::Login&) { return handle_login(s), true; },
          [&](const cmd::Logout&) { return handle_logout(s), true; },
          [&](const cmd::ResyncAll&) { return handle_resync_all(s), true; },
          [&](const cmd::EnterDialog& c) { return enter_dialog(s, c.dialog_id, c.generation), true; },
          [&](const cmd::LoadOlderHistory& c) { return handle_load_older_history(s, c), true; },
          [&](const cmd::MarkRead& c) { return handle_mark_read(s, c), true; },
          [&](const cmd::SendMessage& c) { return handle_send_message(s, c), true; },
          [&](const cmd::EditMessage& c) { return handle_edit_message(s, c), true; },
          [&](const cmd::DeleteMessage& c) { return handle_delete_message(s, c), true; },
          [&](const cmd::SetReaction& c) { return handle_set_reaction(s, c), true; },
          [&](const cmd::ForwardMessage& c) { return handle_forward_message(s, c), true; },
          [&](const cmd::SearchForwardTargets& c) { return handle_search_forward_targets(s, c), true; },
          [&](const cmd::SendTyping& c) { return handle_send_typing(s, c), true; },
          [&](const cmd::SearchInChat& c) { return handle_search_in_chat(s, c), true; },
          [&](const cmd::LoadMessageContext& c) { return handle_load_message_context(s, c), true; },
          [&](const cmd::SetMessagePin& c) { return handle_set_message_pin(s, c), true; },
          [&](const cmd::LoadPins& c) { return handle_load_pins(s, c), true; },
          [&](const cmd::UploadFiles& c) { return handle_upload_files(s, c), true; },
          [&](const cmd::DownloadFile& c) { return handle_download_file(s, c), true; },
          [&](const cmd::RenameChat& c) { return handle_rename_chat(s, c), true; },
          [&](const cmd::MuteChat& c) { return handle_mute_chat(s, c), true; },
          [&](const cmd::PinChat& c) { return handle_pin_chat(s, c), true; },
          [&](const cmd::LeaveChat& c) { return handle_leave_chat(s, c), true; },
          [&](const cmd::DeleteChat& c) { return handle_delete_chat(s, c), true; },
          [&](const cmd::CreateChat& c) { return handle_create_chat(s, c), true; },
          [&](const cmd::SearchUsers& c) { return handle_search_users(s, c), true; },
          [&](const cmd::RefreshFolders& c) { return handle_refresh_folders(s, c), true; },
          [&](const cmd::PersonalFoldersOp& c) { return handle_personal_folders_op(s, c), true; },
          [&](const cmd::ChooseFolder& c) { return handle_choose_folder(s, c), true; },
          [&](const cmd::LoadNextFolderPage& c) { return handle_load_next_folder_page(s, c), true; },
          [&](const cmd::LoadChatInfo& c) { return handle_load_chat_info(s, c), true; },
          [&](const cmd::SetUnreadMark& c) { return handle_set_unread_mark(s, c), true; },
          [&](const cmd::ReadAll& c) { return handle_read_all(s, c), true; },
          [&](const cmd::SaveNotificationPrefs& c) { return handle_save_notification_prefs(s, c), true; },
          [&](const cmd::SetWindowActive& c) { return handle_set_window_active(s, c), true; },
          [&](const cmd::PlayVoice& c) { return handle_play_voice(s, c), true; },
          [&](const cmd::StartRecording& c) { return handle_start_recording(s, c), true; },
          [&](const cmd::SendRecording& c) { return handle_send_recording(s, c), true; },
          [&](const cmd::ListenRecording& c) { return handle_listen_recording(s, c), true; },
          [&](const cmd::SearchMembers& c) { return handle_search_members(s, c), true; },
          [&](const cmd::UpdateMembers& c) { return handle_update_members(s, c), true; },
          [&](const cmd::SaveDescription& c) { return handle_save_description(s, c), true; },
          [&](const cmd::SaveDraft& c) { return handle_save_draft(s, c), true; },
          [&](const cmd::LoadDrafts& c) { return handle_load_drafts(s, c), true; },
      },
      command);
  // Runs after every command, with the values taken before it. For Shutdown the count has not
  // moved, so nothing changes.
  note_portal_answer(state, client, replies);
  return go_on;
}

}  // namespace qov
