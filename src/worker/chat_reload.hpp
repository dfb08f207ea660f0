#pragma once
#include "worker/worker_state.hpp"

namespace qov {

// Posts ChatsLoaded with the whole cached list in chat-list order; a cache failure posts an empty
// list all the same. Nothing without a session.
void reload_chats_from_cache(WorkerState& state);

}  // namespace qov
