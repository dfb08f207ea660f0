/*
 * Writes fetched data to the cache, or holds it in the session's UnsavedData while the disk is
 * full. The save_or_keep functions share one template that takes a direct write and a way to keep
 * the same data. Once something is kept, later writes join it and save_unsaved tries to write the
 * whole set in one transaction. The read functions look at the kept data first or merge it with
 * the cache, so callers see the newest state either way.
 */
#include "worker/unsaved_data.hpp"

#include <algorithm>
#include <utility>

#include "api/ordering.hpp"
#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "cache/sqlite.hpp"
#include "worker/worker_state.hpp"

namespace qov {

namespace {

constexpr std::size_t kChatListLimit = 1000;  // as the cached list

// The write itself while nothing is kept; afterwards the data joins what is kept and all of it is
// written at once, so an older kept part is never overwritten by nothing or written after a newer one.
template <typename Write, typename Keep>
CacheResult<bool> save_or_keep(WorkerSession& session, Write write, Keep keep) {
  if (session.unsaved.empty()) {
    auto written = write();
    if (written) return true;
    // Errors other than a full disk go back to the caller and nothing is kept, since waiting for
    // space would not cure them.
    if (!is_disk_full(written.error())) return std::unexpected(std::move(written.error()));
    keep();
    return false;
  }
  keep();
  auto saved = save_unsaved(session);
  if (saved) return true;
  // By now save_unsaved has already dropped what was kept, the data just added included.
  if (!is_disk_full(saved.error())) return std::unexpected(std::move(saved.error()));
  return false;
}

// A later copy replaces an earlier one with the same id, so message 15 fetched twice is kept once,
// in its newer form. Inner maps are created only together with a message, because
// UnsavedData::empty() looks at the outer map alone.
void keep_messages(UnsavedData& kept, std::span<const User> users, std::span<const ChatMessage> messages) {
  for (const User& u : users) kept.users.insert_or_assign(u.id, u);
  for (const ChatMessage& m : messages) kept.messages[m.dialog_id].insert_or_assign(m.id, m);
}

CacheResult<void> write_all(CacheDb& db, const UnsavedData& kept) {
  // Immediate mode takes SQLite's write lock at the start instead of at the first write. The early
  // returns below skip the commit.
  auto tx = sql::Transaction::begin(db.conn(), sql::TransactionMode::Immediate);
  if (!tx) return std::unexpected(CacheError::sqlite(std::move(tx.error())));
  for (const auto& [dialog_id, gap] : kept.gaps)
    if (auto g = save_message_gap(db, dialog_id, gap); !g) return std::unexpected(std::move(g.error()));
  std::vector<User> users;
  for (const auto& [id, user] : kept.users) users.push_back(user);
  if (auto u = upsert_users(db, users); !u) return std::unexpected(std::move(u.error()));
  for (const auto& [dialog_id, by_id] : kept.messages) {
    std::vector<ChatMessage> messages;
    for (const auto& [id, m] : by_id) messages.push_back(m);
    if (auto m = upsert_messages(db, messages); !m) return std::unexpected(std::move(m.error()));
  }
  std::vector<Chat> chats;
  for (const auto& [id, chat] : kept.chats) chats.push_back(chat);
  // prune_chats also removes cached chats that are not passed in, so it may run only when the kept
  // chats are the complete list.
  auto c = kept.whole_list ? prune_chats(db, chats) : save_chats(db, chats);
  if (!c) return std::unexpected(std::move(c.error()));
  if (auto done = tx->commit(); !done) return std::unexpected(CacheError::sqlite(std::move(done.error())));
  return {};
}

}  // namespace

CacheResult<void> save_unsaved(WorkerSession& session) {
  UnsavedData& kept = session.unsaved;
  if (kept.empty()) return {};
  auto written = write_all(session.cache, kept);
  // Returns before the reset below, so everything stays kept for the next try.
  if (!written && is_disk_full(written.error())) return written;
  // Carried over the reset, because a success that report_unsaved has not yet announced would
  // otherwise be lost. A failed write does not set it.
  const bool saved_again = kept.saved_again || written.has_value();
  kept = UnsavedData{};
  kept.saved_again = saved_again;
  return written;
}

CacheResult<bool> save_or_keep_messages(WorkerSession& session, std::span<const User> users,
                                        std::span<const ChatMessage> messages) {
  if (users.empty() && messages.empty()) return true;
  return save_or_keep(
      session,
      [&]() -> CacheResult<void> {
        // Users and messages share one transaction, so messages are not stored without the users
        // fetched along with them.
        auto tx = sql::Transaction::begin(session.cache.conn(), sql::TransactionMode::Immediate);
        if (!tx) return std::unexpected(CacheError::sqlite(std::move(tx.error())));
        if (auto u = upsert_users(session.cache, users); !u) return u;
        if (auto m = upsert_messages(session.cache, messages); !m) return m;
        if (auto done = tx->commit(); !done)
          return std::unexpected(CacheError::sqlite(std::move(done.error())));
        return {};
      },
      [&] { keep_messages(session.unsaved, users, messages); });
}

CacheResult<bool> save_or_keep_chats(WorkerSession& session, std::span<const Chat> chats) {
  if (chats.empty()) return true;
  return save_or_keep(
      session, [&] { return save_chats(session.cache, chats); },
      [&] {
        // whole_list is left as it is: if a complete list is already kept, these chats update or
        // extend it and it still counts as complete.
        for (const Chat& chat : chats) session.unsaved.chats.insert_or_assign(chat.dialog_id, chat);
      });
}

CacheResult<bool> save_or_keep_chat_list(WorkerSession& session, std::span<const Chat> chats) {
  return save_or_keep(
      session, [&] { return prune_chats(session.cache, chats); },
      [&] {
        // Chats kept earlier but missing from the new list must go, or the later save would write
        // them back.
        session.unsaved.chats.clear();
        for (const Chat& chat : chats) session.unsaved.chats.insert_or_assign(chat.dialog_id, chat);
        session.unsaved.whole_list = true;
      });
}

CacheResult<bool> save_or_keep_gap(WorkerSession& session, std::string_view dialog_id,
                                   const std::optional<MessageGap>& gap) {
  return save_or_keep(
      session, [&] { return save_message_gap(session.cache, dialog_id, gap); },
      [&] { session.unsaved.gaps.insert_or_assign(std::string(dialog_id), gap); });
}

CacheResult<void> remove_messages(WorkerSession& session, std::string_view dialog_id,
                                  std::span<const std::int64_t> ids) {
  // Removed from the kept data first, otherwise the next save would write the deleted messages
  // back into the cache.
  if (auto it = session.unsaved.messages.find(dialog_id); it != session.unsaved.messages.end()) {
    for (std::int64_t id : ids) it->second.erase(id);
    // An empty inner map would make UnsavedData::empty() report that something is still waiting.
    if (it->second.empty()) session.unsaved.messages.erase(it);
  }
  auto deleted = delete_messages(session.cache, dialog_id, ids);
  if (!deleted && is_disk_full(deleted.error())) return {};
  return deleted;
}

CacheResult<std::optional<Chat>> load_chat_or_kept(WorkerSession& session, std::string_view dialog_id) {
  const UnsavedData& kept = session.unsaved;
  if (auto it = kept.chats.find(dialog_id); it != kept.chats.end()) return std::optional<Chat>(it->second);
  // With a whole list kept, a chat not in it is gone, even if the cache still has its row.
  if (kept.whole_list) return std::optional<Chat>{};
  return load_chat(session.cache, dialog_id);
}

CacheResult<std::vector<Chat>> load_chat_list_or_kept(WorkerSession& session) {
  const UnsavedData& kept = session.unsaved;
  std::vector<Chat> list;
  if (!kept.whole_list) {
    auto cached = load_chat_list(session.cache);
    if (!cached) return cached;
    if (kept.chats.empty()) return cached;
    list = std::move(*cached);
    // Drops the cached rows that have a kept version, so no chat appears twice. With A, B, C
    // cached and B, D kept, A and C remain and the kept B and D are added below.
    std::erase_if(list, [&](const Chat& chat) { return kept.chats.contains(chat.dialog_id); });
  }
  for (const auto& [id, chat] : kept.chats) list.push_back(chat);
  sort_chats_for_list(list);
  // Cut after sorting, so the chats lost are the last in list order: 1000 cached plus one new chat
  // gives 1001, and the final one goes.
  if (list.size() > kChatListLimit) list.resize(kChatListLimit);
  return list;
}

CacheResult<std::optional<std::int64_t>> max_message_id_or_kept(WorkerSession& session,
                                                                std::string_view dialog_id) {
  auto cached = max_message_id(session.cache, dialog_id);
  if (!cached) return cached;
  auto it = session.unsaved.messages.find(dialog_id);
  if (it == session.unsaved.messages.end() || it->second.empty()) return cached;
  // The inner map is ordered by id, so its last key is the highest.
  const std::int64_t kept_newest = it->second.rbegin()->first;
  // With 120 cached and 118 and 125 kept, the result is 125. A dialog without cached messages
  // counts as 0, so the kept id wins.
  return std::optional<std::int64_t>(std::max(cached->value_or(0), kept_newest));
}

CacheResult<std::optional<MessageGap>> load_message_gap_or_kept(WorkerSession& session,
                                                                std::string_view dialog_id) {
  // An entry is returned even when it holds no gap, so a hole closed in memory hides the older one
  // in the cache.
  if (auto it = session.unsaved.gaps.find(dialog_id); it != session.unsaved.gaps.end()) return it->second;
  return load_message_gap(session.cache, dialog_id);
}

std::vector<ChatMessage> kept_messages(const WorkerSession& session, std::string_view dialog_id) {
  std::vector<ChatMessage> out;
  if (auto it = session.unsaved.messages.find(dialog_id); it != session.unsaved.messages.end())
    for (const auto& [id, m] : it->second) out.push_back(m);
  return out;
}

}  // namespace qov
