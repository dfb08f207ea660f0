#pragma once
// The chats of one portal folder, page by page, with every folder's first page kept in the cache so
// a chosen folder shows at once.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_result.hpp"
#include "api/records.hpp"
#include "api/reply_reads.hpp"
#include "api/worker_error.hpp"
#include "worker/worker_state.hpp"

namespace qov {

inline constexpr std::int64_t kFolderPageLimit = 50;

// "folder_page:{id}:{1 with the unread filter, else 0}"
std::string folder_page_key(std::int64_t folder_id, bool unread);

ApiResult<Json> request_folder_recent_tail(PortalClient& client, std::int64_t folder_id, bool unread,
                                           const std::optional<std::string>& cursor);

// Without a cursor the first page, which is also stored; with one the page after it.
std::expected<FolderPage, WorkerError> load_folder_page(WorkerSession& session, std::string_view code,
                                                        const std::optional<std::string>& cursor,
                                                        const Clock& clock);
// The stored first page of the tab, without the portal; none for any problem.
std::optional<FolderPage> read_cached_folder_page(WorkerSession& session, std::string_view code);

// The page step of the periodic folder refresh: posts the selected folder's first page when it
// changed; a failure is only logged.
void reload_folder_page(WorkerState& state);

}  // namespace qov
