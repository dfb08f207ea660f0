#pragma once
// The employee search shared by the forward dialog, the new-chat dialog and the member search.
#include <expected>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "api/worker_error.hpp"
#include "worker/worker_state.hpp"

namespace qov {

// At most 20 users in the portal's order, also stored in the cache; on a cache failure the found
// users are dropped and the failure returned.
std::expected<std::vector<User>, WorkerError> search_and_store_users(WorkerSession& session,
                                                                     std::string_view query);

}  // namespace qov
