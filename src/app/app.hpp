#pragma once
// The application state `App`, built once from `AppInit` at start. Only the update step changes
// it; the screens read it. Sections:
//   1. AppInit: what main hands to the GUI
//   2. App: the state, fields in the order the record keeps them
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/records.hpp"
#include "app/attachment_state.hpp"
#include "app/chat_actions_state.hpp"
#include "app/description_editor.hpp"
#include "app/dialog_open_state.hpp"
#include "app/forward_state.hpp"
#include "app/login_state.hpp"
#include "app/member_editor.hpp"
#include "app/mention_state.hpp"
#include "app/message_actions_state.hpp"
#include "app/personal_folders_state.hpp"
#include "app/seams.hpp"
#include "app/send_state.hpp"
#include "cache/messages.hpp"
#include "chat_info/chat_info.hpp"
#include "chat_info/members.hpp"
#include "config/data_dir.hpp"
#include "media/playback_event.hpp"
#include "media/recording_event.hpp"
#include "ui/editor_content.hpp"
#include "ui/image.hpp"
#include "util/dialog_generation.hpp"
#include "worker/folder_records.hpp"
#include "worker/session_stamp.hpp"

namespace qov {

// ---- 1. AppInit ----------------------------------------------------------------------------

struct AppInit {
  std::shared_ptr<CommandSink> commands;               // the worker's command channel
  std::shared_ptr<AvatarRequestSink> avatar_requests;  // the avatar thread's requests
  std::shared_ptr<FastHistoryLink> fast_history;       // null: no session was stored
  std::vector<Chat> chats;                             // cached chat list
  std::vector<ChatMessage> messages;                   // up to 200 cached messages of --open-dialog
  std::vector<ReaderEntry> readers;                    // cached read marks of that dialog
  std::vector<User> users;                             // cached users
  std::optional<User> own_user;                        // cached own user
  std::optional<std::string> open_dialog_id;           // --open-dialog
  DataDir data_dir;
  std::optional<std::string> settings_error;  // present: sign-in is impossible in this run
  std::optional<std::string> startup_note;    // a start-up failure to show on the sign-in screen
  std::optional<std::string> no_cache_notice;  // "Работа без кэша: …" when the cache file cannot be used
  std::optional<User> fallback_own_user;   // made by main when the snapshot had none
  std::optional<std::string> marker_path;  // --marker
  DialogGeneration dialog_generation;
  std::shared_ptr<MediaLink> media_controls;
  AppEnv env;  // process-wide flags and platform services
};

// ---- 2. App --------------------------------------------------------------------------------

// A requested avatar: pending until its picture arrives.
struct AvatarState {
  ui::ImageHandle image;  // null while pending
  bool pending() const { return image == nullptr; }
};

struct App {
  // Out of line: the state holds dozens of containers and variants, and their moves and destruction
  // would otherwise be compiled again into every file that holds an App.
  App();
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  PersonalFoldersState personal_folders;
  ReadAllProgress read_all;
  DialogOpenState dialog_open;
  std::optional<std::int64_t> reply_to;
  std::optional<SessionStamp> session_stamp;  // set by SessionReady only
  std::optional<std::int64_t> edit_target;
  MessageMenu message_menu;
  ForwardState forward;
  std::shared_ptr<CommandSink> commands;
  std::shared_ptr<AvatarRequestSink> avatar_requests;
  std::optional<UserPresence> dialog_presence;  // the other person of the open personal dialog
  std::shared_ptr<FastHistoryLink> fast_history;
  std::optional<ChatInfo> chat_info;  // carries can_post, read_only, archived, muted, pinned
  LoginState login_state;
  std::vector<Chat> chats;            // in chat-list order
  std::vector<ChatMessage> messages;  // the open list: ids unique, ascending (signed)
  std::vector<ReaderEntry> readers;
  std::string chat_filter;
  std::vector<Folder> folders;
  std::vector<FolderTab> folder_tabs{FolderTab{"all", "Все", std::nullopt}};
  std::string selected_folder = "all";
  std::vector<Chat> folder_chats;
  std::optional<std::string> folder_cursor;
  std::optional<std::string> folder_page_error;
  bool folder_has_more = false;
  bool folder_loading = false;
  bool folders_applied = false;
  std::vector<ChatMember> members;
  MemberEditor member_editor;
  DescriptionEditor description_editor;
  MentionState mentions;
  std::vector<std::string> read_all_candidates;
  NewChatState new_chat;
  std::string connection_text;
  std::optional<std::string> cache_problem;    // the cache takes no writes (a full disk)
  std::optional<std::string> no_cache_notice;  // the session runs on a cache in memory, and why
  ChatSearchState chat_search;
  PinsState pins;
  AttachmentQueue attachments;
  DataDir data_dir;
  std::optional<User> own_user;  // none: the sign-in screen
  std::optional<std::string> open_dialog_id;
  std::optional<std::string> members_cursor;  // the member list is not the whole membership
  std::optional<std::string> chat_info_error;
  std::optional<std::string> notify_error;
  std::optional<PlaybackEvent> playback;
  std::optional<RecordingEvent> recording;
  std::optional<std::string> error_line;
  std::optional<std::string> info_line;
  std::optional<PendingDelete> pending_delete;
  std::optional<std::string> rename_text;
  std::optional<JumpTarget> jump_target;
  // Long messages of the open dialog the user asked to see whole.
  std::unordered_set<std::int64_t> expanded_messages;
  std::optional<PendingConfirmation> pending_confirmation;
  std::unordered_map<std::int64_t, User> users;
  std::map<std::string, std::string> unsent_texts;  // dialog id -> composer text
  // The unsent texts as the account's cache holds them (app/drafts.hpp), for the session that read them.
  std::map<std::string, std::string> saved_drafts;
  std::optional<std::string> drafts_session;
  std::int64_t draft_saved_ms = 0;  // when the open composer's text was last handed to the cache
  DialogGeneration dialog_generation;
  std::shared_ptr<MediaLink> media_controls;
  std::set<std::int64_t> pending_local_ids;
  std::set<std::int64_t> failed_local_ids;  // records kept in the open list as failed, with a retry
  std::map<std::int64_t, OutgoingSend> outgoing_sends;         // local id -> send awaiting its result
  std::map<std::string, ReturnedSend> returned_sends;          // dialog id -> failed send given back
  std::unordered_map<std::string, AvatarState> avatar_images;  // URL -> state
  std::unordered_set<std::string> requested_avatars;           // only grows
  std::map<std::int64_t, FilePreviewState> file_states;        // file id -> preview
  ui::EditorContent composer;
  std::uint64_t visible_chat_count = 200;
  ui::EditorContent description_text;
  std::uint64_t playback_sequence = 0;
  std::uint64_t recording_sequence = 0;
  std::int64_t now_ms = 0;
  std::int64_t last_typing_ms = 0;
  float scale_factor = 1.0f;
  ui::WindowHandle window_handle;  // the native window, once asked for
  bool enter_held = false;
  bool chat_info_open = false;
  bool chat_info_requested = false;
  bool notify_enabled = false;
  bool notify_show_text = false;
  bool notify_sound = false;
  bool voice_sending = false;  // a saved recording is being sent
  bool window_focused = true;
  bool new_chat_open = false;
  bool new_chat_group_mode = false;
  bool new_chat_searching = false;
  bool awaiting_created_chat = false;  // the worker opens a group it created; the GUI follows it
  bool online = true;
  bool more_history = false;
  bool loading_older = false;
  bool chat_search_open = false;
  bool chat_search_running = false;
  bool pins_open = false;

  // Process-wide values and services; `lock_dialog_mode` is --lock-dialog.
  AppEnv env;
  bool lock_dialog_mode = false;
};

}  // namespace qov
