#pragma once
// The open dialog's periodic steps (new messages, window reconciliation, readers), the read mark,
// older history, and the closures that post their results only while the dialog is current.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_error.hpp"
#include "api/method_replies.hpp"
#include "api/records.hpp"
#include "api/worker_error.hpp"
#include "cache/messages.hpp"
#include "chat_info/dialog_info.hpp"
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

inline constexpr int kMaxForwardPages = 5;
// Pages of a hole in the message window fetched per round.
inline constexpr int kMaxGapPages = 4;

struct NewMessages {
  std::vector<ChatMessage> messages;  // id ascending
  std::vector<User> users;
  std::vector<ChatMessage> filled;  // of the hole, older than the cached newest; id ascending
};

struct WindowReconciliation {
  std::vector<ChatMessage> messages;  // the fresh window
  std::vector<User> users;
  std::vector<std::int64_t> removed;
};

struct ReadersResult {
  DialogInfo info;
  std::vector<ReaderEntry> readers;
};

struct OlderPage {
  std::vector<ChatMessage> messages;
  std::vector<User> users;
  bool has_more = false;
};

// `now_wall_ms` dates a chat row made for a dialog the cache does not know.
std::expected<NewMessages, WorkerError> fetch_new_messages(WorkerSession& session, std::string_view dialog_id,
                                                           std::int64_t now_wall_ms);
// True when more is waiting after the pages read.
ApiResult<bool> fetch_messages_after(WorkerSession& session, std::string_view dialog_id,
                                     std::int64_t after_id, std::vector<ChatMessage>& messages,
                                     std::vector<User>& users);
// Up to `pages` newest-first pages of the dialog's hole (message_gap.hpp), stored and appended.
std::expected<void, WorkerError> fill_message_gap(WorkerSession& session, std::string_view dialog_id,
                                                  int pages, std::vector<ChatMessage>& messages,
                                                  std::vector<User>& users);
std::expected<WindowReconciliation, WorkerError> reconcile_message_window(WorkerSession& session,
                                                                          std::string_view dialog_id,
                                                                          std::int64_t now_wall_ms);
std::expected<ReadersResult, WorkerError> refresh_readers(WorkerSession& session, std::string_view dialog_id);
// The row with `message` as its last message; none when the dialog has no cached row.
std::expected<std::optional<Chat>, WorkerError> update_chat_row(WorkerSession& session,
                                                                std::string_view dialog_id,
                                                                const ChatMessage& message,
                                                                bool clear_unread);
std::expected<ReadResult, WorkerError> mark_read_and_store(WorkerSession& session, std::string_view dialog_id,
                                                           std::optional<std::int64_t> message_id);
std::expected<OlderPage, WorkerError> load_older_page(WorkerSession& session, std::string_view dialog_id,
                                                      std::int64_t before_id);

// The closures: each does nothing and returns false when the generation is no longer `g1`.
bool guarded_sync_write(WorkerState& state, std::uint64_t g1, std::string_view dialog_id,
                        const ChatMessage& newest, bool mark_read);
bool apply_new_messages(WorkerState& state, std::uint64_t g1, const std::string& dialog_id,
                        std::vector<ChatMessage> messages, std::vector<User> users);
bool apply_window_reconciliation(WorkerState& state, std::uint64_t g1, const std::string& dialog_id,
                                 WindowReconciliation result);
bool apply_readers(WorkerState& state, std::uint64_t g1, const std::string& dialog_id,
                   std::vector<ReaderEntry> readers, std::uint32_t unread);

void handle_load_older_history(WorkerState& state, const cmd::LoadOlderHistory& command);
void handle_mark_read(WorkerState& state, const cmd::MarkRead& command);

}  // namespace qov
