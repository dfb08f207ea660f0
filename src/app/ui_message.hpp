#pragma once
// The catalogue of UiMessage: every input of the update step. The first variant carries a result of a
// background thread (a WorkerEvent, codes 0-49); the other hundred are user and window actions
// (code = 49 + position). Background threads only ever send the first variant.
// Sections (position: contents):
//     0: worker results
//     1: sidebar, composer keys, sign-in, window, status lines
//    22: new-chat dialog
//    30: links, replies, edits, message actions
//    41: forwarding
//    49: in-chat search and pins
//    56: attachments and files
//    58: chat actions
//    66: folders
//    69: chat information, members, description
//    84: mentions
//    86: unread marks, read all, notification switches
//    91: voice playback and recording
//   after the catalogue: the variant itself and `ui_message_code`
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/records.hpp"
#include "app/attachment_state.hpp"
#include "app/message_actions_state.hpp"
#include "app/personal_folders_state.hpp"
#include "media/playback_event.hpp"
#include "ui/editor_content.hpp"
#include "ui/events.hpp"
#include "ui/task.hpp"
#include "worker/worker_event.hpp"

namespace qov {

namespace msg {

// ---- worker results ----
struct WorkerEvent {
  qov::WorkerEvent event;
};

// ---- sidebar, composer keys, sign-in, window, status lines ----
struct EscapePressed {};
struct OpenDialog {
  std::string dialog_id;
};
struct ChatFilterChanged {
  std::string text;
};
struct ShowMoreChats {};
struct ComposerAction {
  ui::EditorAction action;
};
struct SendPressed {};
struct EnterPressed {};
struct EnterReleased {};
struct MentionNext {};
struct MentionPrev {};
struct LoadOlderMessages {};
struct ShowFullMessage {
  std::int64_t message_id = 0;
};
struct LoginPressed {};
struct CopyLoginLink {};
struct LogoutPressed {};
struct RetrySync {};
struct WindowOpened {
  ui::WindowId window = 0;
};
struct WindowHandle {
  ui::WindowHandle handle;
};
struct ScaleFactor {
  float value = 1.0f;
};
struct WindowEvent {
  ui::WindowId window = 0;
  ui::WindowEvent event;
};
struct DismissError {};
struct DismissInfo {};

// ---- new-chat dialog ----
struct NewChatOpen {};
struct NewChatClose {};
struct NewChatQueryChanged {
  std::string text;
};
struct NewChatPickUser {
  std::int64_t user_id = 0;
};
struct NewChatGroupMode {};
struct NewChatTitleChanged {
  std::string text;
};
struct NewChatToggleMember {
  User user;
};
struct NewChatCreate {};

// ---- links, replies, edits, message actions ----
struct OpenLink {
  std::string url;
};
struct StartReply {
  std::int64_t message_id = 0;
};
struct CancelReply {};
struct StartEdit {
  std::string session_uuid;
  std::int64_t user_id = 0;
  std::int64_t message_id = 0;
};
struct CancelEdit {};
struct AskDeleteMessage {
  DeleteRequest request;
};
struct ConfirmPending {
  PendingConfirmation shown;
};
struct CancelPending {};
struct ToggleMessageMenu {
  std::int64_t message_id = 0;
};
struct ToggleReaction {
  std::string code;
  std::int64_t message_id = 0;
};
struct ToggleReactionChip {
  std::string code;
  std::int64_t message_id = 0;
};

// ---- forwarding ----
struct ForwardOpen {
  std::int64_t message_id = 0;
};
struct ForwardClose {};
struct ForwardFilterChanged {
  std::string text;
};
struct ForwardSearchChanged {
  std::string text;
};
struct ForwardSearch {};
struct ForwardPickRecipient {
  std::string dialog_id;
};
struct ForwardSend {};
struct ForwardBack {};

// ---- in-chat search and pins ----
struct ToggleChatSearch {};
struct CloseChatSearch {};
struct ChatSearchChanged {
  std::string text;
};
struct JumpToMessage {
  std::int64_t message_id = 0;
};
struct TogglePins {};
struct ClosePins {};
struct PinMessage {
  std::int64_t message_id = 0;
  bool personal = false;
  bool pin = false;
};

// ---- attachments and files ----
struct Attachments {
  AttachmentAction action;
};
struct RequestFile {
  std::string file_name;
  std::int64_t file_id = 0;
  bool save = false;
};

// ---- chat actions ----
struct RenameStart {};
struct RenameChanged {
  std::string text;
};
struct RenameSubmit {};
struct RenameCancel {};
struct ToggleMute {};
struct TogglePinChat {};
struct AskLeaveChat {};
struct AskDeleteChat {};

// ---- folders ----
struct PersonalFolders {
  PersonalFolderAction action;
  std::string session_uuid;
  std::int64_t user_id = 0;
};
struct SelectFolder {
  std::string code;
};
struct NextFolderPage {};

// ---- chat information, members, description ----
struct OpenChatInfo {};
struct CloseChatInfo {};
struct MembersAddStart {};
struct MembersAddCancel {};
struct MembersSearchChanged {
  std::string text;
};
struct MembersToggleCandidate {
  std::int64_t user_id = 0;
};
struct MembersAddConfirm {};
struct MembersAskRemove {
  std::int64_t user_id = 0;
};
struct MembersRemoveConfirm {};
struct MembersRemoveCancel {};
struct DescriptionEdit {};
struct DescriptionClear {};
struct DescriptionAction {
  ui::EditorAction action;
};
struct DescriptionCancel {};
struct DescriptionSave {};

// ---- mentions ----
struct MentionPick {
  std::int64_t user_id = 0;
};
struct MentionClose {};

// ---- unread marks, read all, notification switches ----
struct MarkUnread {};
struct ReadAllPressed {};
struct ToggleNotifications {};
struct ToggleNotificationText {};
struct ToggleNotificationSound {};

// ---- voice playback and recording ----
struct VoicePlay {
  VoicePlayRequest request;
};
struct VoicePause {};
struct VoiceSeek {
  SeekTarget target;
};
struct VoiceResume {};
struct VoiceStop {};
struct RecordStart {};
struct RecordStop {};
struct RecordDiscard {};
struct RecordSend {};
struct RecordListen {};
// Sends a failed record of the open list again, under its first UUID.
struct RetrySend {
  std::int64_t local_id = 0;
};
}  // namespace msg

using UiMessage = std::variant<
    msg::WorkerEvent, msg::EscapePressed, msg::OpenDialog, msg::ChatFilterChanged, msg::ShowMoreChats,
    msg::ComposerAction, msg::SendPressed, msg::EnterPressed, msg::EnterReleased, msg::MentionNext,
    msg::MentionPrev, msg::LoadOlderMessages, msg::LoginPressed, msg::CopyLoginLink, msg::LogoutPressed,
    msg::RetrySync, msg::WindowOpened, msg::WindowHandle, msg::ScaleFactor, msg::WindowEvent,
    msg::DismissError, msg::DismissInfo, msg::NewChatOpen, msg::NewChatClose, msg::NewChatQueryChanged,
    msg::NewChatPickUser, msg::NewChatGroupMode, msg::NewChatTitleChanged, msg::NewChatToggleMember,
    msg::NewChatCreate, msg::OpenLink, msg::StartReply, msg::CancelReply, msg::StartEdit, msg::CancelEdit,
    msg::AskDeleteMessage, msg::ConfirmPending, msg::CancelPending, msg::ToggleMessageMenu,
    msg::ToggleReaction, msg::ToggleReactionChip, msg::ForwardOpen, msg::ForwardClose,
    msg::ForwardFilterChanged, msg::ForwardSearchChanged, msg::ForwardSearch, msg::ForwardPickRecipient,
    msg::ForwardSend, msg::ForwardBack, msg::ToggleChatSearch, msg::CloseChatSearch, msg::ChatSearchChanged,
    msg::JumpToMessage, msg::TogglePins, msg::ClosePins, msg::PinMessage, msg::Attachments, msg::RequestFile,
    msg::RenameStart, msg::RenameChanged, msg::RenameSubmit, msg::RenameCancel, msg::ToggleMute,
    msg::TogglePinChat, msg::AskLeaveChat, msg::AskDeleteChat, msg::PersonalFolders, msg::SelectFolder,
    msg::NextFolderPage, msg::OpenChatInfo, msg::CloseChatInfo, msg::MembersAddStart, msg::MembersAddCancel,
    msg::MembersSearchChanged, msg::MembersToggleCandidate, msg::MembersAddConfirm, msg::MembersAskRemove,
    msg::MembersRemoveConfirm, msg::MembersRemoveCancel, msg::DescriptionEdit, msg::DescriptionClear,
    msg::DescriptionAction, msg::DescriptionCancel, msg::DescriptionSave, msg::MentionPick, msg::MentionClose,
    msg::MarkUnread, msg::ReadAllPressed, msg::ToggleNotifications, msg::ToggleNotificationText,
    msg::ToggleNotificationSound, msg::VoicePlay, msg::VoicePause, msg::VoiceSeek, msg::VoiceResume,
    msg::VoiceStop, msg::RecordStart, msg::RecordStop, msg::RecordDiscard, msg::RecordSend, msg::RecordListen,
    msg::RetrySend, msg::ShowFullMessage>;
static_assert(std::variant_size_v<UiMessage> == 103);

// The message's numeric code: the worker event's own number (0-49) for the first variant, else
// 49 + the variant's position.
inline std::size_t ui_message_code(const UiMessage& m) {
  if (const auto* w = std::get_if<msg::WorkerEvent>(&m)) return w->event.index();
  return 49 + m.index();
}

using AppTask = ui::Task<UiMessage>;

}  // namespace qov
