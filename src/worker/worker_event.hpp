#pragma once
// Every result the worker and the other background threads hand back to the GUI. One payload struct
// per variant, in the order of the variant. `error` fields are failure texts: absent means success.
// Events that carry a session UUID or user id are applied only while the GUI holds that stamp.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/records.hpp"
#include "avatars/avatar_image.hpp"
#include "cache/messages.hpp"
#include "cache/personal_folders.hpp"
#include "chat_info/chat_info.hpp"
#include "chat_info/members.hpp"
#include "config/notification_prefs.hpp"
#include "history/dialog_opened.hpp"
#include "media/playback_event.hpp"
#include "media/recording_event.hpp"
#include "notify/notification_click.hpp"
#include "worker/folder_records.hpp"

namespace qov {

// The personal folders after a request, or the display text of what went wrong.
using PersonalFoldersResult = std::expected<std::vector<PersonalFolder>, std::string>;

namespace ev {

struct SignedOut {
  std::optional<std::string> notice;         // shown on the sign-in screen
  std::optional<std::string> second_notice;  // the worker always leaves it absent
  friend bool operator==(const SignedOut&, const SignedOut&) = default;
};
struct LoginLinkReady {
  std::string url;  // the authorize URL
  friend bool operator==(const LoginLinkReady&, const LoginLinkReady&) = default;
};
struct SignedIn {
  User user;
  std::optional<std::string> cache_notice = std::nullopt;  // the session runs without a cache file, and why
  friend bool operator==(const SignedIn&, const SignedIn&) = default;
};
struct SessionReady {
  User user;
  std::string session_uuid;
  std::optional<std::string> cache_notice = std::nullopt;  // the session runs without a cache file, and why
  friend bool operator==(const SessionReady&, const SessionReady&) = default;
};
// The own user as the portal names it, once it answers after a session that started from the cache.
struct OwnUserUpdated {
  User user;
  std::string session_uuid;
  friend bool operator==(const OwnUserUpdated&, const OwnUserUpdated&) = default;
};
// The cache stopped taking writes (a full disk), or takes them again (none).
struct CacheWriteStatus {
  std::optional<std::string> problem;
  friend bool operator==(const CacheWriteStatus&, const CacheWriteStatus&) = default;
};
struct PersonalFoldersLoaded {
  PersonalFoldersResult result;
  std::string session_uuid;
  std::int64_t session_user_id = 0;
  friend bool operator==(const PersonalFoldersLoaded&, const PersonalFoldersLoaded&) = default;
};
struct PersonalFoldersSaved {
  PersonalFoldersResult result;
  std::string session_uuid;
  std::int64_t session_user_id = 0;
  friend bool operator==(const PersonalFoldersSaved&, const PersonalFoldersSaved&) = default;
};
struct ChatsLoaded {
  std::vector<Chat> chats;
  friend bool operator==(const ChatsLoaded&, const ChatsLoaded&) = default;
};
struct DialogSwitched {
  std::string dialog_id;
  std::uint64_t generation = 0;
  friend bool operator==(const DialogSwitched&, const DialogSwitched&) = default;
};
// Posted by the fast history thread; the record itself is the payload.
using DialogOpened = ::qov::DialogOpened;
struct MessagesMerged {
  std::string dialog_id;
  std::vector<ChatMessage> messages;
  std::vector<User> users;
  friend bool operator==(const MessagesMerged&, const MessagesMerged&) = default;
};
struct MessagesRemoved {
  std::string dialog_id;
  std::vector<std::int64_t> ids;
  friend bool operator==(const MessagesRemoved&, const MessagesRemoved&) = default;
};
struct OlderPageLoaded {
  std::string dialog_id;
  std::vector<ChatMessage> messages;
  std::vector<User> users;
  bool has_more = false;
  friend bool operator==(const OlderPageLoaded&, const OlderPageLoaded&) = default;
};
struct ReadersLoaded {
  std::string dialog_id;
  std::vector<ReaderEntry> readers;
  friend bool operator==(const ReadersLoaded&, const ReadersLoaded&) = default;
};
struct SendResult {
  std::optional<std::int64_t> message_id;
  std::string uuid;
  std::string dialog_id;
  std::optional<std::string> error;
  std::string session_uuid;
  std::int64_t session_user_id = 0;
  std::int64_t local_id = 0;
  friend bool operator==(const SendResult&, const SendResult&) = default;
};
struct DeleteResult {
  std::string dialog_id;
  std::string session_uuid;
  std::int64_t session_user_id = 0;
  std::uint64_t generation = 0;
  std::int64_t message_id = 0;
  std::string request_id;
  std::optional<std::string> error;
  friend bool operator==(const DeleteResult&, const DeleteResult&) = default;
};
struct EditResult {
  std::string dialog_id;
  std::optional<std::string> error;
  std::string session_uuid;
  std::int64_t session_user_id = 0;
  std::int64_t message_id = 0;
  friend bool operator==(const EditResult&, const EditResult&) = default;
};
struct ReactionResult {
  std::string dialog_id;
  std::optional<std::string> error;
  std::int64_t message_id = 0;
  friend bool operator==(const ReactionResult&, const ReactionResult&) = default;
};
struct ForwardResult {
  std::string text;
  std::uint64_t request_key = 0;
  bool success = false;
  friend bool operator==(const ForwardResult&, const ForwardResult&) = default;
};
struct ForwardCandidates {
  std::string query;  // the command's, unchanged
  std::vector<User> users;
  std::optional<std::string> error;
  std::uint64_t request_key = 0;
  friend bool operator==(const ForwardCandidates&, const ForwardCandidates&) = default;
};
struct ChatSearchResult {
  std::string dialog_id;
  std::string query;
  std::vector<ChatMessage> messages;
  std::vector<User> users;
  std::optional<std::string> error;
  friend bool operator==(const ChatSearchResult&, const ChatSearchResult&) = default;
};
struct MessageContextFailed {
  std::string dialog_id;
  std::uint64_t generation = 0;
  std::int64_t session_user_id = 0;
  friend bool operator==(const MessageContextFailed&, const MessageContextFailed&) = default;
};
struct MessageContextLoaded {
  std::string dialog_id;
  std::uint64_t generation = 0;
  std::int64_t session_user_id = 0;
  std::vector<ChatMessage> messages;
  std::vector<User> users;
  std::int64_t target_id = 0;
  friend bool operator==(const MessageContextLoaded&, const MessageContextLoaded&) = default;
};
struct PinsLoaded {
  std::string dialog_id;
  std::uint64_t generation = 0;
  std::int64_t session_user_id = 0;
  std::vector<std::int64_t> shared_ids;
  std::vector<std::int64_t> personal_ids;
  std::optional<std::string> error;
  bool personal_has_next = false;  // the portal has more personal pins than it listed
  friend bool operator==(const PinsLoaded&, const PinsLoaded&) = default;
};
struct PinResult {
  std::string dialog_id;
  std::uint64_t generation = 0;
  std::int64_t session_user_id = 0;
  std::string text;
  bool success = false;
  friend bool operator==(const PinResult&, const PinResult&) = default;
};
struct UploadFinished {
  std::string dialog_id;
  std::uint64_t generation = 0;
  std::int64_t session_user_id = 0;
  std::optional<std::string> error;
  std::uint64_t upload_id = 0;
  friend bool operator==(const UploadFinished&, const UploadFinished&) = default;
};
struct DownloadResult {
  std::optional<std::string> saved_path;
  std::optional<std::string> error;
  std::int64_t file_id = 0;
  bool saved = false;
  friend bool operator==(const DownloadResult&, const DownloadResult&) = default;
};
struct ImagePreviewReady {
  std::vector<std::uint8_t> pixels;  // RGBA, 8 bits a channel
  std::int64_t file_id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImagePreviewReady&, const ImagePreviewReady&) = default;
};
struct ImagePreviewFailed {
  std::int64_t file_id = 0;
  friend bool operator==(const ImagePreviewFailed&, const ImagePreviewFailed&) = default;
};
struct ChatActionResult {
  std::string text;
  std::optional<std::string> dialog_id;  // present when the chat left the list
  bool success = false;
  friend bool operator==(const ChatActionResult&, const ChatActionResult&) = default;
};
struct ConnectionStatus {
  std::string text;  // empty when the client just came back online
  bool online = false;
  friend bool operator==(const ConnectionStatus&, const ConnectionStatus&) = default;
};
struct UsersFound {
  std::string query;
  std::vector<User> users;
  std::optional<std::string> error;
  friend bool operator==(const UsersFound&, const UsersFound&) = default;
};
struct SessionExpired {
  std::string text;
  friend bool operator==(const SessionExpired&, const SessionExpired&) = default;
};
struct AvatarLoaded {
  AvatarImage image;
  friend bool operator==(const AvatarLoaded&, const AvatarLoaded&) = default;
};
struct FoldersLoaded {
  std::optional<FolderList> folders;  // exactly one of the two is present
  std::optional<std::string> error;
  friend bool operator==(const FoldersLoaded&, const FoldersLoaded&) = default;
};
struct FolderPageLoaded {
  std::string code;  // as asked
  FolderPage page;   // empty when the request failed
  std::optional<std::string> error;
  bool append = false;   // the page continues the list shown
  bool loading = false;  // a further answer for the same code follows
  friend bool operator==(const FolderPageLoaded&, const FolderPageLoaded&) = default;
};
struct ChatInfoLoaded {
  ChatInfo info;  // a default one when the load failed
  std::string dialog_id;
  std::vector<ChatMember> members;
  std::optional<std::string> members_cursor;
  std::optional<std::string> error;
  friend bool operator==(const ChatInfoLoaded&, const ChatInfoLoaded&) = default;
};
struct MarkedUnread {
  std::string dialog_id;
  std::optional<std::string> error;
  bool success = false;
  friend bool operator==(const MarkedUnread&, const MarkedUnread&) = default;
};
struct ReadAllProgress {
  std::uint64_t processed = 0;
  std::uint64_t total = 0;
  friend bool operator==(const ReadAllProgress&, const ReadAllProgress&) = default;
};
struct ReadAllFinished {
  std::string text;
  std::uint64_t read = 0;
  std::uint64_t total = 0;
  bool success = false;
  friend bool operator==(const ReadAllFinished&, const ReadAllFinished&) = default;
};
struct NotificationPrefsLoaded {
  std::optional<std::string> notice;
  NotificationPrefs prefs;  // in force
  friend bool operator==(const NotificationPrefsLoaded&, const NotificationPrefsLoaded&) = default;
};
// No comparison: the click holds a weak link and a shared flag.
struct NotificationClicked {
  NotificationClick click;
};
// Posted by the voice player and recorder callbacks; the records themselves are the payloads.
using PlaybackEvent = ::qov::PlaybackEvent;
using RecordingEvent = ::qov::RecordingEvent;
struct VoiceSent {
  std::string dialog_id;
  std::optional<std::string> error;
  std::uint64_t recording_id = 0;
  bool success = false;
  friend bool operator==(const VoiceSent&, const VoiceSent&) = default;
};
struct MemberSearchResults {
  std::string dialog_id;
  std::string query;
  std::vector<User> users;
  std::optional<std::string> error;
  std::uint64_t generation = 0;
  std::uint64_t request_id = 0;
  friend bool operator==(const MemberSearchResults&, const MemberSearchResults&) = default;
};
struct MembersChanged {
  std::string dialog_id;
  std::string notice;  // empty on failure
  std::optional<std::string> error;
  std::optional<std::string> refresh_note;
  std::uint64_t request_id = 0;
  std::uint64_t generation = 0;
  bool remove = false;
  bool success = false;
  friend bool operator==(const MembersChanged&, const MembersChanged&) = default;
};
struct DescriptionSaved {
  std::string dialog_id;
  std::string notice;  // empty on failure
  std::optional<std::string> error;
  std::optional<std::string> description;  // the saved text on success
  std::uint64_t request_id = 0;
  std::uint64_t generation = 0;
  bool success = false;
  friend bool operator==(const DescriptionSaved&, const DescriptionSaved&) = default;
};

// The account's unsent composer texts as its cache keeps them, by dialog id.
struct DraftsLoaded {
  std::map<std::string, std::string> drafts;
  std::string session_uuid;
  std::int64_t session_user_id = 0;
  friend bool operator==(const DraftsLoaded&, const DraftsLoaded&) = default;
};

}  // namespace ev

using WorkerEvent = std::variant<
    ev::SignedOut, ev::LoginLinkReady, ev::SignedIn, ev::SessionReady, ev::PersonalFoldersLoaded,
    ev::PersonalFoldersSaved, ev::ChatsLoaded, ev::DialogSwitched, ev::DialogOpened, ev::MessagesMerged,
    ev::MessagesRemoved, ev::OlderPageLoaded, ev::ReadersLoaded, ev::SendResult, ev::DeleteResult,
    ev::EditResult, ev::ReactionResult, ev::ForwardResult, ev::ForwardCandidates, ev::ChatSearchResult,
    ev::MessageContextFailed, ev::MessageContextLoaded, ev::PinsLoaded, ev::PinResult, ev::UploadFinished,
    ev::DownloadResult, ev::ImagePreviewReady, ev::ImagePreviewFailed, ev::ChatActionResult,
    ev::ConnectionStatus, ev::UsersFound, ev::SessionExpired, ev::AvatarLoaded, ev::FoldersLoaded,
    ev::FolderPageLoaded, ev::ChatInfoLoaded, ev::MarkedUnread, ev::ReadAllProgress, ev::ReadAllFinished,
    ev::NotificationPrefsLoaded, ev::NotificationClicked, ev::PlaybackEvent, ev::RecordingEvent,
    ev::VoiceSent, ev::MemberSearchResults, ev::MembersChanged, ev::DescriptionSaved, ev::OwnUserUpdated,
    ev::CacheWriteStatus, ev::DraftsLoaded>;
static_assert(std::variant_size_v<WorkerEvent> == 50);

// The variant's name, for logs and test messages ("ChatsLoaded"); never any payload.
std::string_view worker_event_name(const WorkerEvent& event);

}  // namespace qov
