#pragma once
// The cached chat list and users (tables chats and users).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "cache/cache_db.hpp"

namespace qov {

// Pinned first, then newest activity, then dialog id (byte order); at most 1000.
CacheResult<std::vector<Chat>> load_chat_list(CacheDb& db);
CacheResult<std::optional<Chat>> load_chat(CacheDb& db, std::string_view dialog_id);

// The row must come from the chat column selection (dialog_id, chat_id, kind, title, avatar, color,
// last_message_json, unread, date_last_activity, pinned, muted, marked_id, last_read_message_id,
// unread_marked).
CacheResult<Chat> map_chat_row(const sql::Statement& row);
CacheResult<std::vector<Chat>> collect_chat_rows(sql::Statement& st);

// No transaction of its own.
CacheResult<void> upsert_chat(sql::Connection& conn, const Chat& chat);
CacheResult<void> save_chats(CacheDb& db, std::span<const Chat> chats);
// Makes the cached list equal to `chats`; removed chats lose their readers, their messages stay.
CacheResult<void> prune_chats(CacheDb& db, std::span<const Chat> chats);
CacheResult<std::vector<std::string>> collect_dialog_ids(CacheDb& db);
CacheResult<void> delete_cached_chat(CacheDb& db, std::string_view dialog_id);

// Stamps updated_at with the current time (ms), the same for every user of one call.
CacheResult<void> upsert_users(CacheDb& db, std::span<const User> users);
CacheResult<void> upsert_users(CacheDb& db, std::span<const User> users, std::int64_t now_ms);
CacheResult<std::vector<User>> load_all_users(CacheDb& db);
CacheResult<std::vector<User>> load_users_by_ids(CacheDb& db, std::span<const std::int64_t> ids);
CacheResult<std::optional<User>> load_user(CacheDb& db, std::int64_t user_id);
CacheResult<User> map_user_row(const sql::Statement& row);

}  // namespace qov
