#pragma once
// The rule functions the screens read to decide what to offer; the update step applies the same
// ones, so a screen never shows an action the update step would refuse. All are pure: they read
// their arguments only and never fail.
//   1. message actions: delete
//   2. attachments and voice
//   3. forwarding candidates
//   4. personal folders and the chat picker
//   5. mentions
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"

namespace qov {

// ---- 1. message actions ----

// The delete a message offers now, if any.
std::optional<DeleteRequest> delete_request_for(const App& app, const ChatMessage& message);
// The open list still holds the request's message and it would still build the same request.
bool is_delete_request_current(const App& app, const DeleteRequest& request);

// ---- 2. attachments and voice ----

inline constexpr std::size_t kMaxAttachments = 20;

// Files may be attached to the open dialog now.
bool can_attach(const App& app);
// Attaching is allowed and the queue is idle (no file dialog open, no file being sent): what opening the
// file dialog and sending the queue both need.
bool can_start_attachments(const App& app);
// A voice note may be started or sent in the open dialog now.
bool can_record(const App& app);
// A new recording may start: recording is allowed and nothing is being edited, recorded or sent.
bool can_start_recording(const App& app);
// The seek belongs to the playback shown, which is playing or paused with a known duration.
bool can_seek(const std::optional<PlaybackEvent>& playback, const SeekTarget& target);

// ---- 3. forwarding ----

inline constexpr std::size_t kMaxForwardChats = 40;
inline constexpr std::size_t kMaxForwardUsers = 20;

std::vector<ForwardCandidate> forward_chat_candidates(std::span<const Chat> chats, std::string_view filter);
std::vector<ForwardCandidate> forward_user_candidates(std::span<const User> found, std::int64_t own_user_id,
                                                      std::span<const ForwardCandidate> chat_candidates);
// Users with an id of at least 1, each id at its first place only.
std::vector<User> dedupe_users_by_id(std::span<const User> users);

// ---- 4. personal folders ----

const PersonalFolder* selected_personal_folder(const App& app);
// The picker shows the chat for this query (already trimmed and lower-cased).
bool chat_matches_query(const Chat& chat, std::string_view query);
// Byte for byte.
bool contains_string(std::string_view text, std::span<const std::string> list);

// ---- 5. mentions ----

inline constexpr std::size_t kMaxMentionSuggestions = 8;

// Mentions apply to the open dialog: a group chat whose information and members are loaded.
bool mentions_apply(const App& app);
// The "@…" token that ends at the cursor (a byte offset), if any.
std::optional<MentionToken> mention_token_at_cursor(std::string_view text, std::size_t cursor);
// A character before "@" that makes it part of a word or an address rather than a mention.
bool is_mention_blocking_char(char32_t c);
// "[" and "]" become parentheses, control and line-separator characters spaces; then trimmed.
std::string clean_mention_name(std::string_view name);
void update_mention_suggestions(MentionState& state, std::string_view text, std::size_t cursor, bool enabled,
                                std::span<const ChatMember> members);
// The text with the token replaced by the mention markup, while the token is still where it was.
std::optional<std::string> insert_mention(const MentionState& state, std::string_view text,
                                          std::int64_t user_id);

}  // namespace qov
