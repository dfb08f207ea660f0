/*
 * Gathers the cached chats, users and open dialog into one value with a series of separate reads,
 * returning at the first error.
 */
#include "cache/snapshot.hpp"

#include "cache/chats.hpp"
#include "cache/meta.hpp"
#include "cache/sql_util.hpp"

namespace qov {

CacheResult<StartupSnapshot> load_startup_snapshot(CacheDb& db, std::optional<std::int64_t> own_user_id) {
  StartupSnapshot snap;
  if (own_user_id) {
    QOV_CACHE_LET(own, load_user(db, *own_user_id));
    snap.own_user = std::move(own);
  }
  QOV_CACHE_LET(chats, load_chat_list(db));
  snap.chats = std::move(chats);
  QOV_CACHE_LET(open, meta_get(db, kMetaOpenDialog));
  // An empty stored id counts as no open dialog, and messages and readers stay empty.
  if (open && !open->empty()) {
    QOV_CACHE_LET(messages, load_messages(db, *open, kCachedWindowLimit));
    QOV_CACHE_LET(readers, load_readers(db, *open));
    snap.messages = std::move(messages);
    snap.readers = std::move(readers);
    // Moved last, because both loads above still use the id.
    snap.open_dialog = std::move(open);
  }
  QOV_CACHE_LET(users, load_all_users(db));
  snap.users = std::move(users);
  return snap;
}

}  // namespace qov
