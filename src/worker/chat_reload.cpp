/*
 * Turns the session's cached chats into one event for the interface: the loaded list is moved out,
 * sorted in place and posted, while a read error goes only to the log.
 */
#include "worker/chat_reload.hpp"

#include "api/ordering.hpp"
#include "cache/chats.hpp"
#include "util/log.hpp"
#include "worker/error_text.hpp"
#include "worker/unsaved_data.hpp"

namespace qov {

void reload_chats_from_cache(WorkerState& state) {
  if (!state.session) return;
  auto chats = load_chat_list_or_kept(*state.session);
  std::vector<Chat> list;
  if (chats) {
    list = std::move(*chats);
    sort_chats_for_list(list);
  } else {
    log::warn("worker", "список чатов из кэша: {}", format_cache_error(chats.error()));
  }
  state.post(ev::ChatsLoaded{std::move(list)});
}

}  // namespace qov
