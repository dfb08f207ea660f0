/*
 * Asks the portal first and writes to the cache only after a successful answer, so a failed search
 * stores nothing.
 */
#include "worker/user_search.hpp"

#include "api/chat_methods.hpp"
#include "cache/chats.hpp"

namespace qov {

std::expected<std::vector<User>, WorkerError> search_and_store_users(WorkerSession& session,
                                                                     std::string_view query) {
  auto users = search_users(*session.client, query);
  if (!users) return std::unexpected(WorkerError::api(std::move(users.error())));
  if (auto stored = upsert_users(session.cache, *users); !stored)
    return std::unexpected(WorkerError::cache(std::move(stored.error())));
  // Moves the vector out of the expected instead of copying it.
  return std::move(*users);
}

}  // namespace qov
