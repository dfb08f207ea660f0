#pragma once
// The key-value table `meta`. A missing key is no error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cache/cache_db.hpp"

namespace qov {

inline constexpr std::string_view kMetaOpenDialog = "open_dialog";
inline constexpr std::string_view kMetaLastChatSyncAt = "last_chat_sync_at";
inline constexpr std::string_view kMetaSelectedFolder = "selected_folder";
inline constexpr std::string_view kMetaPersonalFolders = "personal_folders_v1";
inline constexpr std::string_view kMetaFoldersCache = "folders_cache";
inline constexpr std::string_view kMetaCountersCache = "counters_cache";

// "folder_page:{folder id}:{1 for the unread tab, else 0}"
std::string folder_page_meta_key(std::string_view folder_id, bool unread_only);

CacheResult<std::optional<std::string>> meta_get(CacheDb& db, std::string_view key);
CacheResult<void> meta_set(CacheDb& db, std::string_view key, std::string_view value);
CacheResult<void> meta_delete(CacheDb& db, std::string_view key);

CacheResult<void> set_open_dialog(CacheDb& db, const std::optional<std::string>& dialog_id);

// None when absent or not a strict signed 64-bit decimal.
CacheResult<std::optional<std::int64_t>> load_last_chat_sync(CacheDb& db);
CacheResult<void> save_last_chat_sync(CacheDb& db, std::int64_t time_ms);

}  // namespace qov
