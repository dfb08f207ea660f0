#pragma once
// What the worker fetched while the cache could not take it (a full disk): kept in memory, read as if
// cached, and written at the next chance. Only a full disk keeps data; other failures are returned.
// While anything is kept, every new write joins what is kept and all of it is written together in
// one transaction, so the cache never holds a newer part without an older one it depends on (a
// window without its hole, a chat list mark without its rows).
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "cache/cache_error.hpp"
#include "worker/message_gap.hpp"

namespace qov {

struct WorkerSession;

struct UnsavedData {
  std::map<std::int64_t, User> users;
  std::map<std::string, std::map<std::int64_t, ChatMessage>, std::less<>> messages;  // per dialog, by id
  std::map<std::string, Chat, std::less<>> chats;
  // True when `chats` is the whole list: cached chats not in it are gone.
  bool whole_list = false;
  std::map<std::string, std::optional<MessageGap>, std::less<>> gaps;  // none: the hole is closed
  // Set when a save emptied what was kept; taken by the report of the round.
  bool saved_again = false;

  bool empty() const { return users.empty() && messages.empty() && chats.empty() && gaps.empty(); }
};

// Each returns true when written and false when kept for later.
CacheResult<bool> save_or_keep_messages(WorkerSession& session, std::span<const User> users,
                                        std::span<const ChatMessage> messages);
CacheResult<bool> save_or_keep_chats(WorkerSession& session, std::span<const Chat> chats);
// The whole list: cached chats not in it are removed.
CacheResult<bool> save_or_keep_chat_list(WorkerSession& session, std::span<const Chat> chats);
CacheResult<bool> save_or_keep_gap(WorkerSession& session, std::string_view dialog_id,
                                   const std::optional<MessageGap>& gap);
// The dialog's messages leave the cache and what is kept; a full disk leaves the cache's rows for the
// next reconciliation to find again.
CacheResult<void> remove_messages(WorkerSession& session, std::string_view dialog_id,
                                  std::span<const std::int64_t> ids);

// Reads that see what is kept.
CacheResult<std::optional<Chat>> load_chat_or_kept(WorkerSession& session, std::string_view dialog_id);
// In chat-list order.
CacheResult<std::vector<Chat>> load_chat_list_or_kept(WorkerSession& session);
CacheResult<std::optional<std::int64_t>> max_message_id_or_kept(WorkerSession& session,
                                                                std::string_view dialog_id);
CacheResult<std::optional<MessageGap>> load_message_gap_or_kept(WorkerSession& session,
                                                                std::string_view dialog_id);
// The kept messages of the dialog, id ascending.
std::vector<ChatMessage> kept_messages(const WorkerSession& session, std::string_view dialog_id);

// Writes everything kept in one transaction; kept as it was when that fails for want of space, dropped
// on any other failure (returned).
CacheResult<void> save_unsaved(WorkerSession& session);

}  // namespace qov
