#pragma once
// Everything the GUI shows before the worker has talked to the portal.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/records.hpp"
#include "cache/cache_db.hpp"
#include "cache/messages.hpp"

namespace qov {

struct StartupSnapshot {
  std::vector<Chat> chats;            // as load_chat_list gives them
  std::vector<ChatMessage> messages;  // of the open dialog, at most 200, ascending id
  std::vector<ReaderEntry> readers;   // of the open dialog
  std::vector<User> users;            // every cached user, by id
  std::optional<User> own_user;
  std::optional<std::string> open_dialog;
  friend bool operator==(const StartupSnapshot&, const StartupSnapshot&) = default;
};

// The first failing read fails the whole call; no partial snapshot.
CacheResult<StartupSnapshot> load_startup_snapshot(CacheDb& db, std::optional<std::int64_t> own_user_id);

}  // namespace qov
