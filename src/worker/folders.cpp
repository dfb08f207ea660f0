/*
 * Fetches the folder list and the counters from the portal, merges them into a tab strip with a
 * valid selection, and posts the outcome. The cache holds the folders, the counters and the chosen
 * code between runs, so an explicit refresh can show the stored strip before the portal answers.
 * Loaders return errors to their caller; refresh_folders alone decides which go to the common
 * error handler and which stay with the strip.
 */
#include "worker/folders.hpp"

#include <algorithm>
#include <utility>

#include "api/portal_client.hpp"
#include "cache/meta.hpp"
#include "util/log.hpp"
#include "worker/error_text.hpp"
#include "worker/folder_pages.hpp"
#include "worker/folder_parse.hpp"
#include "worker/folder_store.hpp"
#include "worker/periodic_sync.hpp"

namespace qov {
namespace {

constexpr std::string_view kLog = "worker";

bool has_tab(const std::vector<FolderTab>& tabs, std::string_view code) {
  return std::ranges::any_of(tabs, [&](const FolderTab& t) { return t.code == code; });
}

}  // namespace

std::expected<Counters, WorkerError> load_counters(WorkerSession& session, bool forced, const Clock& clock) {
  if (!forced) {
    // A failed cache read is an error, while a missing, stale or unreadable entry just leads on to
    // the portal.
    auto stored = meta_get(session.cache, kMetaCountersCache);
    if (!stored) return std::unexpected(WorkerError::cache(std::move(stored.error())));
    if (*stored) {
      if (auto fresh = fresh_cached_counters(**stored, clock.now_unix_ms())) return std::move(*fresh);
    }
  }
  auto reply = call_method(*session.client, "im.counters.get", Json::object());
  if (!reply) return std::unexpected(WorkerError::api(std::move(reply.error())));
  Counters counters = parse_counters(*reply);
  // The clock is read again after the reply, so the time spent waiting for the portal does not
  // count towards the stored age. A failed save costs only a later request, so the counters are
  // still returned.
  if (auto saved =
          meta_set(session.cache, kMetaCountersCache, counters_cache_to_json(counters, clock.now_unix_ms()));
      !saved) {
    log::warn(kLog, "counters_cache: {}", format_cache_error(saved.error()));
  }
  return counters;
}

std::expected<FolderList, WorkerError> load_folders(WorkerSession& session, const Clock& clock) {
  auto reply = call_method(*session.client, "im.v2.Folder.list", Json::object());
  if (!reply) return std::unexpected(WorkerError::api(std::move(reply.error())));
  FolderList list;
  list.folders = parse_folder_list(*reply);
  // Forced, so that the counts are as recent as the list they are merged into.
  auto counters = load_counters(session, true, clock);
  if (!counters) return std::unexpected(std::move(counters.error()));
  // Has to run before the tabs are built, since they copy the unread value and the parser leaves
  // it empty.
  for (Folder& f : list.folders) {
    f.unread = folder_code_chat_kinds(f.code, *counters);
    f.supported = folder_code_supported(f.code);
  }
  list.tabs = build_folder_tabs(list.folders);

  auto selected = meta_get(session.cache, kMetaSelectedFolder);
  if (!selected) return std::unexpected(WorkerError::cache(std::move(selected.error())));
  // The chosen folder may have been hidden or removed since. Falling back to "all" is always
  // possible because build_folder_tabs makes that tab in every case. The stored choice itself is
  // not changed here.
  list.selected = *selected && !(*selected)->empty() && has_tab(list.tabs, **selected)
                      ? std::move(**selected)
                      : std::string(kFolderAll);

  // Unlike the counters, a list that cannot be stored is reported as an error and not returned.
  if (auto saved = meta_set(session.cache, kMetaFoldersCache, folders_to_json(list.folders)); !saved) {
    return std::unexpected(WorkerError::cache(std::move(saved.error())));
  }
  return list;
}

std::optional<FolderList> load_cached_folders(WorkerSession& session) {
  auto stored = meta_get(session.cache, kMetaFoldersCache);
  if (!stored || !*stored) return std::nullopt;
  auto folders = folders_from_json(**stored);
  if (!folders) return std::nullopt;
  FolderList list;
  list.folders = std::move(*folders);
  // Tabs are rebuilt from the stored folders, so their counts are as old as that list.
  list.tabs = build_folder_tabs(list.folders);
  auto selected = meta_get(session.cache, kMetaSelectedFolder);
  // A selection that cannot be read does not spoil the cached list; it only falls back to "all".
  list.selected = selected && *selected && has_tab(list.tabs, **selected) ? std::move(**selected)
                                                                          : std::string(kFolderAll);
  return list;
}

void refresh_folders(WorkerState& state, bool reload) {
  if (!state.session) return;
  // A failure waits the interval like a success: a portal without folders is not asked every round.
  state.timers.folders = state.now_mono_ms();
  auto list = load_folders(*state.session, state.clock());
  if (!list) {
    const WorkerError& e = list.error();
    if (is_login_required(e) || is_rate_limited(e) || is_abandoned(e))
      return handle_worker_error(state, "папки", std::move(list.error()));
    // A portal that took the request and said nothing is silent for the rest of the round too: the
    // strip tells of it as of any failure, and the round ends offline.
    if (is_silent_failure(e)) {
      // The text has to be made before the next line moves the error out, because e refers to that
      // same object.
      state.post(ev::FoldersLoaded{std::nullopt, worker_error_text(e)});
      return handle_worker_error(state, "папки", std::move(list.error()));
    }
    // Only the folder strip tells of it: the connection status and the round are left alone.
    return state.post(ev::FoldersLoaded{std::nullopt, worker_error_text(e)});
  }
  state.post(ev::FoldersLoaded{std::move(*list), std::nullopt});
  // Reached only after a successful load, and after the post, so the page follows the strip it
  // belongs to.
  if (reload) reload_folder_page(state);
}

void handle_refresh_folders(WorkerState& state, const cmd::RefreshFolders&) {
  if (!state.session) return;
  // A usable stored list means two posts: this one at once, then the portal's list or its failure.
  if (auto cached = load_cached_folders(*state.session))
    state.post(ev::FoldersLoaded{std::move(*cached), std::nullopt});
  refresh_folders(state, false);
}

}  // namespace qov
