/*
 * Loads the pages of a chat folder from the portal and posts them as events, keeping the first
 * page of each folder in the session's cache. Choosing a folder shows the stored page at once and
 * then the fresh one; later pages continue from a cursor and are appended; a reload posts only
 * when something differs. These paths share load_folder_page, which resolves the code to a folder,
 * asks the portal and parses the reply against the counters and cached chats. Login failures go to
 * handle_worker_error instead of becoming a page event.
 */
#include "worker/folder_pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "api/folder_recent.hpp"
#include "api/portal_client.hpp"
#include "api/records_json.hpp"
#include "cache/chats.hpp"
#include "cache/meta.hpp"
#include "util/log.hpp"
#include "worker/error_text.hpp"
#include "worker/folder_parse.hpp"
#include "worker/folders.hpp"
#include "worker/periodic_sync.hpp"

namespace qov {
namespace {

constexpr std::string_view kLog = "worker";

// "unread" is the "all" folder with the unread filter; every other code is its own folder.
struct FolderAsk {
  std::string code;
  bool unread = false;
};

FolderAsk folder_ask(std::string_view code) {
  if (code == kFolderUnread) return {std::string(kFolderAll), true};
  return {std::string(code), false};
}

// The result points into `folders` and is valid only as long as that vector; null when no folder
// has the code.
const Folder* find_folder(const std::vector<Folder>& folders, std::string_view code) {
  auto it = std::ranges::find(folders, code, &Folder::code);
  return it == folders.end() ? nullptr : &*it;
}

// `append` tells that the page continues the list instead of replacing it, `loading` that a fresh
// page is still to follow.
void post_page(WorkerState& state, std::string code, FolderPage page, std::optional<std::string> error,
               bool append, bool loading) {
  state.post(ev::FolderPageLoaded{std::move(code), std::move(page), std::move(error), append, loading});
}

}  // namespace

// The unread view has the same folder id as the "all" folder, so the flag is needed to keep their
// stored pages apart.
std::string folder_page_key(std::int64_t folder_id, bool unread) {
  return folder_page_meta_key(std::to_string(folder_id), unread);
}

ApiResult<Json> request_folder_recent_tail(PortalClient& client, std::int64_t folder_id, bool unread,
                                           const std::optional<std::string>& cursor) {
  Json filter = {{"unread", unread ? "Y" : "N"}};
  // Without a cursor the key is left out altogether, which asks for the first page.
  if (cursor) filter["lastMessageDate"] = *cursor;
  return call_method(
      client, "im.v2.Folder.Recent.tail",
      Json{{"folderId", folder_id}, {"limit", kFolderPageLimit}, {"filter", std::move(filter)}});
}

std::expected<FolderPage, WorkerError> load_folder_page(WorkerSession& session, std::string_view code,
                                                        const std::optional<std::string>& cursor,
                                                        const Clock& clock) {
  // Tested on the raw code, before folder_ask: "unread" also maps to the "all" folder but is paged
  // here.
  if (code == kFolderAll) {
    return std::unexpected(WorkerError::other("вкладка «Все» использует локальный список чатов"));
  }
  const FolderAsk ask = folder_ask(code);

  // Holds a copy, because the lists searched below are gone once their blocks end.
  std::optional<Folder> folder;
  if (auto cached = load_cached_folders(session)) {
    if (const Folder* f = find_folder(cached->folders, ask.code)) folder = *f;
  }
  // The portal is asked for the folders when no list is cached or the cached one lacks this code.
  if (!folder) {
    auto fresh = load_folders(session, clock);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    if (const Folder* f = find_folder(fresh->folders, ask.code)) folder = *f;
  }
  if (!folder)
    return std::unexpected(WorkerError::other(fmt::format("папка с кодом {} не найдена", ask.code)));
  if (!folder->supported) {
    return std::unexpected(
        WorkerError::other(fmt::format("папка «{}» не поддерживает пагинацию", folder->title)));
  }

  auto counters = load_counters(session, false, clock);
  if (!counters) return std::unexpected(std::move(counters.error()));
  auto reply = request_folder_recent_tail(*session.client, folder->id, ask.unread, cursor);
  if (!reply) return std::unexpected(WorkerError::api(std::move(reply.error())));
  auto cached_chats = load_chat_list(session.cache);
  if (!cached_chats) return std::unexpected(WorkerError::cache(std::move(cached_chats.error())));

  FolderPage page = parse_recent_list(*reply, session.own_user.id, *counters, *cached_chats);
  // Only the first page is stored; a later one would overwrite it under the same key. A failed
  // save costs just the cached copy, so it is logged and the page is still returned.
  if (!cursor) {
    if (auto saved =
            meta_set(session.cache, folder_page_key(folder->id, ask.unread), serialize_folder_page(page));
        !saved) {
      log::warn(kLog, "первая страница папки {}: {}", code, format_cache_error(saved.error()));
    }
  }
  return page;
}

std::optional<FolderPage> read_cached_folder_page(WorkerSession& session, std::string_view code) {
  const FolderAsk ask = folder_ask(code);
  auto cached = load_cached_folders(session);
  if (!cached) return std::nullopt;
  const Folder* folder = find_folder(cached->folders, ask.code);
  if (!folder) return std::nullopt;
  auto stored = meta_get(session.cache, folder_page_key(folder->id, ask.unread));
  // Covers both a failed read and a key that was never stored.
  if (!stored || !*stored) return std::nullopt;
  auto page = folder_page_from_json(**stored);
  if (!page) return std::nullopt;
  return std::move(*page);
}

void handle_choose_folder(WorkerState& state, const cmd::ChooseFolder& command) {
  if (!state.session) return;
  if (auto saved = meta_set(state.session->cache, kMetaSelectedFolder, command.code); !saved) {
    log::warn(kLog, "selected_folder: {}", format_cache_error(saved.error()));
  }
  // Set even when saving failed, so the choice holds in the running state.
  state.selected_folder = command.code;
  if (command.code == kFolderAll) return;

  if (auto cached = read_cached_folder_page(*state.session, command.code)) {
    post_page(state, command.code, std::move(*cached), std::nullopt, false, true);
  }
  auto page = load_folder_page(*state.session, command.code, std::nullopt, state.clock());
  if (page) return post_page(state, command.code, std::move(*page), std::nullopt, false, false);
  if (is_login_required(page.error())) return handle_worker_error(state, "папка", std::move(page.error()));
  // An empty page with the error text also ends the loading state announced by the cached page.
  post_page(state, command.code, FolderPage{}, worker_error_text(page.error()), false, false);
}

void handle_load_next_folder_page(WorkerState& state, const cmd::LoadNextFolderPage& command) {
  if (!state.session) return;
  auto page = load_folder_page(*state.session, command.code, command.cursor, state.clock());
  if (page) return post_page(state, command.code, std::move(*page), std::nullopt, true, false);
  if (is_login_required(page.error())) {
    return handle_worker_error(state, "следующая страница папки", std::move(page.error()));
  }
  post_page(state, command.code, FolderPage{}, worker_error_text(page.error()), true, false);
}

void reload_folder_page(WorkerState& state) {
  if (!state.session || !state.selected_folder || *state.selected_folder == kFolderAll) return;
  const std::string code = *state.selected_folder;
  // Must be read before the load, which overwrites the stored first page; afterwards the
  // comparison would find no difference.
  auto cached = read_cached_folder_page(*state.session, code);
  auto page = load_folder_page(*state.session, code, std::nullopt, state.clock());
  if (page) {
    if (!cached || *cached != *page) post_page(state, code, std::move(*page), std::nullopt, false, false);
    return;
  }
  if (is_login_required(page.error()))
    return handle_worker_error(state, "обновление папки", std::move(page.error()));
  // No event is posted for a failed reload; the failure only reaches the log.
  log::warn(kLog, "обновление папки {}: {}", code, worker_error_text(page.error()));
}

}  // namespace qov
