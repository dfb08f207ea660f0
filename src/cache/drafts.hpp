#pragma once
// The composer's unsent text of each dialog, kept in the account's cache across a quit and a restart.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "cache/cache_db.hpp"

namespace qov {

// Stores the dialog's unsent text; an empty text removes it.
CacheResult<void> save_draft(CacheDb& db, std::string_view dialog_id, std::string_view text,
                             std::int64_t now_ms);
// Every dialog's unsent text, by dialog id.
CacheResult<std::map<std::string, std::string>> load_drafts(CacheDb& db);

}  // namespace qov
