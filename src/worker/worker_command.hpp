/*
 * Defines the requests as plain value records and joins them in one variant, so a single queue
 * type can carry them all. A command holds its own strings and numbers instead of references into
 * GUI state. Many carry stamps, such as a dialog generation, a session user or a request number,
 * that the matching event in worker_event.hpp repeats, so a late answer can be told from a current
 * one. The records are aggregates: reordering members of the same type changes the meaning of
 * positional initialisers without a compile error.
 */
#pragma once
// Everything the GUI asks the worker thread to do. One payload struct per variant, in the order of
// the variant; session UUID and user id fields tie a command to the session it was built in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cache/personal_folders.hpp"
#include "media/playback_event.hpp"
#include "worker/attached_file.hpp"
#include "worker/member_ref.hpp"

namespace qov {

// The three switches of the notification settings, as SaveNotificationPrefs names them.
enum class NotificationSetting : std::uint8_t { Enabled = 0, ShowText = 1, Sound = 2 };

namespace cmd {

// Without a payload, the type alone is the request, and two such values always compare equal.
struct Login {
  friend bool operator==(const Login&, const Login&) = default;
};
struct Logout {
  friend bool operator==(const Logout&, const Logout&) = default;
};
struct ResyncAll {
  friend bool operator==(const ResyncAll&, const ResyncAll&) = default;
};
// ev::DialogSwitched carries the same pair of dialog and generation.
struct EnterDialog {
  std::string dialog_id;
  std::uint64_t generation = 0;  // of the switch
  friend bool operator==(const EnterDialog&, const EnterDialog&) = default;
};
// With oldest_id 120, message 120 itself is not part of the page asked for.
struct LoadOlderHistory {
  std::string dialog_id;
  std::int64_t oldest_id = 0;  // the page ends before it
  friend bool operator==(const LoadOlderHistory&, const LoadOlderHistory&) = default;
};
// Two UUIDs with different jobs sit side by side here: `uuid` names the message, `session_uuid`
// the session. ev::SendResult repeats both together with local_id, so the outcome can be matched
// to the pending record even when no message_id came back.
struct SendMessage {
  // Absent for a message that answers no other.
  std::optional<std::int64_t> reply_to;
  std::string dialog_id;
  std::string text;
  std::string uuid;  // the pending message's own UUID, sent as the template id
  std::string session_uuid;
  std::int64_t session_user_id = 0;
  std::int64_t local_id = 0;  // of the pending record
  friend bool operator==(const SendMessage&, const SendMessage&) = default;
};
struct EditMessage {
  std::string dialog_id;
  std::string text;
  std::string session_uuid;
  std::int64_t session_user_id = 0;
  std::int64_t message_id = 0;
  friend bool operator==(const EditMessage&, const EditMessage&) = default;
};
// Unlike the numeric request ids further down, this request_id is a string. ev::DeleteResult
// repeats all of these fields and adds only the error.
struct DeleteMessage {
  std::string dialog_id;
  std::string session_uuid;
  std::int64_t session_user_id = 0;
  std::uint64_t generation = 0;
  std::int64_t message_id = 0;
  std::string request_id;  // UUID of the confirmation
  friend bool operator==(const DeleteMessage&, const DeleteMessage&) = default;
};
struct SetReaction {
  std::string dialog_id;
  std::string reaction;
  std::int64_t message_id = 0;
  bool add = false;  // false removes
  friend bool operator==(const SetReaction&, const SetReaction&) = default;
};
// ev::ForwardResult names neither dialog nor message, so request_key is the only link from a
// result back to this request.
struct ForwardMessage {
  std::string source_dialog_id;
  std::string target_dialog_id;
  std::uint64_t request_key = 0;  // echoed in the result
  std::uint64_t generation = 0;   // of the source dialog
  std::int64_t message_id = 0;
  std::int64_t session_user_id = 0;
  friend bool operator==(const ForwardMessage&, const ForwardMessage&) = default;
};
// ev::ForwardCandidates returns the query and request_key but not the generation. The key also
// tells apart two searches for the same text.
struct SearchForwardTargets {
  std::string source_dialog_id;
  std::string query;
  std::uint64_t request_key = 0;  // echoed in the result
  std::int64_t session_user_id = 0;
  std::uint64_t generation = 0;  // of the source dialog
  friend bool operator==(const SearchForwardTargets&, const SearchForwardTargets&) = default;
};
struct SendTyping {
  std::string dialog_id;
  friend bool operator==(const SendTyping&, const SendTyping&) = default;
};
struct SearchInChat {
  std::string dialog_id;
  std::string query;
  friend bool operator==(const SearchInChat&, const SearchInChat&) = default;
};
// Has two possible answers: ev::MessageContextLoaded names the message as target_id, while
// ev::MessageContextFailed carries only the dialog, generation and user.
struct LoadMessageContext {
  std::string dialog_id;
  std::uint64_t generation = 0;
  std::int64_t session_user_id = 0;
  std::int64_t message_id = 0;
  friend bool operator==(const LoadMessageContext&, const LoadMessageContext&) = default;
};
// The two switches are independent and give four actions: personal true with pin false, for
// example, takes a message off the user's own pins and leaves the shared ones out of it.
struct SetMessagePin {
  std::string dialog_id;
  std::uint64_t generation = 0;
  std::int64_t session_user_id = 0;
  std::int64_t message_id = 0;
  bool personal = false;  // the user's own pins instead of the shared ones
  bool pin = false;       // false unpins
  friend bool operator==(const SetMessagePin&, const SetMessagePin&) = default;
};
// One request covers both lists; ev::PinsLoaded brings shared and personal ids together.
struct LoadPins {
  std::string dialog_id;
  std::uint64_t generation = 0;
  std::int64_t session_user_id = 0;
  friend bool operator==(const LoadPins&, const LoadPins&) = default;
};
// Holds a single file despite the plural name, so several attachments need several commands. Each
// has its own upload_id, which ev::UploadFinished returns.
struct UploadFiles {
  std::string dialog_id;
  std::uint64_t generation = 0;
  std::int64_t session_user_id = 0;
  AttachedFile file;
  std::uint64_t upload_id = 0;  // the attachment queue's number of this attempt
  friend bool operator==(const UploadFiles&, const UploadFiles&) = default;
};
struct DownloadFile {
  std::string file_name;
  std::int64_t file_id = 0;
  bool save = false;  // false makes an image preview
  friend bool operator==(const DownloadFile&, const DownloadFile&) = default;
};
struct RenameChat {
  std::string dialog_id;
  std::string title;
  friend bool operator==(const RenameChat&, const RenameChat&) = default;
};
// The default is false, which asks to unmute, so a command meant to mute has to set the flag;
// PinChat works the same way.
struct MuteChat {
  std::string dialog_id;
  bool mute = false;
  friend bool operator==(const MuteChat&, const MuteChat&) = default;
};
struct PinChat {
  std::string dialog_id;
  bool pin = false;
  friend bool operator==(const PinChat&, const PinChat&) = default;
};
struct LeaveChat {
  std::string dialog_id;
  friend bool operator==(const LeaveChat&, const LeaveChat&) = default;
};
struct DeleteChat {
  std::string dialog_id;
  friend bool operator==(const DeleteChat&, const DeleteChat&) = default;
};
struct CreateChat {
  std::string title;
  std::vector<std::int64_t> member_ids;
  friend bool operator==(const CreateChat&, const CreateChat&) = default;
};
struct MarkRead {
  std::string dialog_id;
  friend bool operator==(const MarkRead&, const MarkRead&) = default;
};
// Has no request number; ev::UsersFound repeats the query, which is what ties an answer to its
// search.
struct SearchUsers {
  std::string query;
  friend bool operator==(const SearchUsers&, const SearchUsers&) = default;
};
struct RefreshFolders {
  friend bool operator==(const RefreshFolders&, const RefreshFolders&) = default;
};
// The one payload without an operator== of its own. std::variant's comparison needs one for every
// alternative, so this header does not make WorkerCommand comparable.
struct PersonalFoldersOp {
  PersonalFoldersRequest request;
  std::string session_uuid;
  std::int64_t session_user_id = 0;
};
struct ChooseFolder {
  std::string code;
  friend bool operator==(const ChooseFolder&, const ChooseFolder&) = default;
};
// The cursor belongs to the folder named by `code`, so the two must come from the same list.
struct LoadNextFolderPage {
  std::string code;
  std::string cursor;
  friend bool operator==(const LoadNextFolderPage&, const LoadNextFolderPage&) = default;
};
struct LoadChatInfo {
  std::string dialog_id;
  friend bool operator==(const LoadChatInfo&, const LoadChatInfo&) = default;
};
struct SetUnreadMark {
  std::string dialog_id;
  friend bool operator==(const SetUnreadMark&, const SetUnreadMark&) = default;
};
struct ReadAll {
  friend bool operator==(const ReadAll&, const ReadAll&) = default;
};
// Changes one switch per command: setting Sound with value false asks for sound off and says
// nothing about the other two.
struct SaveNotificationPrefs {
  std::int64_t user_id = 0;  // of the account
  NotificationSetting setting = NotificationSetting::Enabled;
  bool value = false;
  friend bool operator==(const SaveNotificationPrefs&, const SaveNotificationPrefs&) = default;
};
struct SetWindowActive {
  bool active = false;
  friend bool operator==(const SetWindowActive&, const SetWindowActive&) = default;
};
// With check true and expected_generation 7, a player already at 8 makes the worker drop the
// command without a failure text. With check false the number is not compared.
struct PlayVoice {
  VoicePlayRequest request;
  bool check = false;  // only when the player generation is still `expected_generation`
  std::uint64_t expected_generation = 0;
  friend bool operator==(const PlayVoice&, const PlayVoice&) = default;
};
struct StartRecording {
  std::string dialog_id;
  friend bool operator==(const StartRecording&, const StartRecording&) = default;
};
// The recorder is asked for this recording and this dialog together, and the send is refused if
// the dialog is no longer open. ev::VoiceSent returns both ids.
struct SendRecording {
  std::string dialog_id;
  std::uint64_t recording_id = 0;
  friend bool operator==(const SendRecording&, const SendRecording&) = default;
};
struct ListenRecording {
  std::string dialog_id;
  std::uint64_t recording_id = 0;
  friend bool operator==(const ListenRecording&, const ListenRecording&) = default;
};
// Generation and request_id are separate stamps: the first belongs to the dialog, the second tells
// apart searches made within it.
struct SearchMembers {
  std::string dialog_id;
  std::string query;  // trimmed by the application
  std::uint64_t generation = 0;
  std::uint64_t request_id = 0;
  friend bool operator==(const SearchMembers&, const SearchMembers&) = default;
};
// One record serves both directions, so `remove` decides how members and title are read.
// ev::MembersChanged repeats the flag with both stamps.
struct UpdateMembers {
  std::string dialog_id;
  std::vector<MemberRef> members;
  std::string title;  // empty for an addition, the confirmed chat title for a removal
  std::uint64_t request_id = 0;
  std::uint64_t generation = 0;
  bool remove = false;  // true excludes the single member given
  friend bool operator==(const UpdateMembers&, const UpdateMembers&) = default;
};
// Carries the chat's numeric id beside the dialog id; ev::DescriptionSaved returns only the dialog
// id and the two stamps.
struct SaveDescription {
  std::string dialog_id;
  std::string description;
  std::uint64_t request_id = 0;
  std::uint64_t generation = 0;
  std::int64_t chat_id = 0;
  friend bool operator==(const SaveDescription&, const SaveDescription&) = default;
};
// The dialog's unsent composer text for the account's cache; an empty text removes it.
struct SaveDraft {
  std::string dialog_id;
  std::string text;
  std::string session_uuid;
  std::int64_t session_user_id = 0;
  friend bool operator==(const SaveDraft&, const SaveDraft&) = default;
};
// Names no dialog because ev::DraftsLoaded answers with the whole map for the account, under the
// same session stamp.
struct LoadDrafts {
  std::string session_uuid;
  std::int64_t session_user_id = 0;
  friend bool operator==(const LoadDrafts&, const LoadDrafts&) = default;
};
struct Shutdown {
  friend bool operator==(const Shutdown&, const Shutdown&) = default;
};

}  // namespace cmd

using WorkerCommand = std::variant<
    cmd::Login, cmd::Logout, cmd::ResyncAll, cmd::EnterDialog, cmd::LoadOlderHistory, cmd::SendMessage,
    cmd::EditMessage, cmd::DeleteMessage, cmd::SetReaction, cmd::ForwardMessage, cmd::SearchForwardTargets,
    cmd::SendTyping, cmd::SearchInChat, cmd::LoadMessageContext, cmd::SetMessagePin, cmd::LoadPins,
    cmd::UploadFiles, cmd::DownloadFile, cmd::RenameChat, cmd::MuteChat, cmd::PinChat, cmd::LeaveChat,
    cmd::DeleteChat, cmd::CreateChat, cmd::MarkRead, cmd::SearchUsers, cmd::RefreshFolders,
    cmd::PersonalFoldersOp, cmd::ChooseFolder, cmd::LoadNextFolderPage, cmd::LoadChatInfo, cmd::SetUnreadMark,
    cmd::ReadAll, cmd::SaveNotificationPrefs, cmd::SetWindowActive, cmd::PlayVoice, cmd::StartRecording,
    cmd::SendRecording, cmd::ListenRecording, cmd::SearchMembers, cmd::UpdateMembers, cmd::SaveDescription,
    cmd::SaveDraft, cmd::LoadDrafts, cmd::Shutdown>;
// Adding or removing a command stops the build here until the count is updated, a reminder to
// revisit code that lists the alternatives, such as worker_command_name.
static_assert(std::variant_size_v<WorkerCommand> == 45);

// The variant's name, for logs ("SendMessage"); never any payload.
std::string_view worker_command_name(const WorkerCommand& command);

}  // namespace qov
