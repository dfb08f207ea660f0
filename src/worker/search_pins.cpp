/*
 * Serves search, message context and pins of the open dialog by asking the portal and posting the
 * outcome as an event. Except for search, a command carries the generation and user it was issued
 * for; still_current compares them with the state before the portal call and again after it, so an
 * answer for a dialog left meanwhile is dropped. An error that needs a new sign-in goes to
 * handle_worker_error; other failures are answered with an event and leave the connection status
 * alone.
 */
#include "worker/search_pins.hpp"

#include <algorithm>

#include "api/message_methods.hpp"
#include "api/message_replies.hpp"
#include "api/portal_client.hpp"
#include "api/reply_reads.hpp"
#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "worker/enter_dialog.hpp"
#include "worker/error_text.hpp"
#include "worker/periodic_sync.hpp"
#include "worker/session.hpp"

namespace qov {

namespace {

// The command still belongs to the open dialog at `generation` and to the signed-in user.
bool still_current(const WorkerState& state, std::string_view dialog_id, std::uint64_t generation,
                   std::int64_t user_id) {
  return is_open_dialog_at(state, dialog_id, generation) && session_user_matches(state, user_id);
}

}  // namespace

// The caller must have checked state.session, which is dereferenced at once. The dialog's row is
// read first because the portal search takes its chat id, not the dialog id.
std::expected<ChatSearchFound, WorkerError> search_in_chat(WorkerState& state, std::string_view dialog_id,
                                                           std::string_view query) {
  WorkerSession& session = *state.session;
  auto row = load_dialog_info(session, dialog_id, state.now_wall_ms());
  if (!row) return std::unexpected(std::move(row.error()));
  auto found = search_dialog_messages(*session.client, row->chat_id, query, kChatSearchLimit);
  if (!found) return std::unexpected(WorkerError::api(std::move(found.error())));
  for (ChatMessage& m : found->messages) {
    m.dialog_id = std::string(dialog_id);
    // Only a missing chat id is filled in: with row chat id 57, a message with 0 gets 57 and one
    // with 60 keeps 60.
    if (m.chat_id == 0) m.chat_id = row->chat_id;
  }
  // A failed write is ignored, since the result carries the users itself.
  if (!found->users.empty()) (void)upsert_users(session.cache, found->users);
  return ChatSearchFound{std::move(found->messages), std::move(found->users)};
}

void handle_search_in_chat(WorkerState& state, const cmd::SearchInChat& c) {
  if (!state.session || !is_open_dialog_current(state, c.dialog_id)) return;
  auto found = search_in_chat(state, c.dialog_id, c.query);
  if (found) {
    state.post(ev::ChatSearchResult{c.dialog_id, c.query, std::move(found->messages), std::move(found->users),
                                    std::nullopt});
    return;
  }
  // The text is taken before the error may be moved away. The event follows even after a sign-in
  // error, so the search is answered either way.
  std::string text = worker_error_text(found.error());
  if (is_login_required(found.error())) handle_worker_error(state, "поиск в чате", std::move(found.error()));
  state.post(ev::ChatSearchResult{c.dialog_id, c.query, {}, {}, std::move(text)});
}

void handle_load_message_context(WorkerState& state, const cmd::LoadMessageContext& c) {
  if (c.message_id < 1 || !still_current(state, c.dialog_id, c.generation, c.session_user_id)) return;
  auto load = [&]() -> std::expected<MessagePage, WorkerError> {
    WorkerSession& session = *state.session;
    auto row = load_dialog_info(session, c.dialog_id, state.now_wall_ms());
    if (!row) return std::unexpected(std::move(row.error()));
    // Checked again so that no context request is sent for a dialog that is no longer open.
    if (!is_open_dialog_at(state, c.dialog_id, c.generation))
      return std::unexpected(WorkerError::other("диалог сменился"));
    auto page = get_message_context(*session.client, c.dialog_id, row->chat_id, c.message_id, kContextRange);
    if (!page) return std::unexpected(WorkerError::api(std::move(page.error())));
    // One message of another chat spoils the whole page: with row chat id 57, ids 57, 57, 60 are
    // rejected. A row chat id below 1 gives nothing to compare with, so the test is skipped.
    const bool foreign = row->chat_id >= 1 && std::ranges::any_of(page->messages, [&](const ChatMessage& m) {
                           return m.chat_id != row->chat_id;
                         });
    const bool has_target =
        std::ranges::any_of(page->messages, [&](const ChatMessage& m) { return m.id == c.message_id; });
    // These tests come before the writes, so a page that does not fit adds no users or messages to
    // the cache.
    if (!is_open_dialog_at(state, c.dialog_id, c.generation) || page->messages.empty() || foreign ||
        !has_target)
      return std::unexpected(WorkerError::other("контекст не подошёл"));
    if (auto users = upsert_users(session.cache, page->users); !users)
      return std::unexpected(WorkerError::cache(std::move(users.error())));
    if (auto messages = upsert_messages(session.cache, page->messages); !messages)
      return std::unexpected(WorkerError::cache(std::move(messages.error())));
    return std::move(*page);
  };
  auto page = load();
  // Handled before the staleness check: an expired sign-in concerns the whole session, also when
  // the dialog has changed since.
  if (!page && is_login_required(page.error())) {
    handle_worker_error(state, "контекст сообщения", std::move(page.error()));
    return;
  }
  if (!still_current(state, c.dialog_id, c.generation, c.session_user_id)) return;
  if (!page) {
    state.post(ev::MessageContextFailed{c.dialog_id, c.generation, c.session_user_id});
    return;
  }
  state.post(ev::MessageContextLoaded{c.dialog_id, c.generation, c.session_user_id, std::move(page->messages),
                                      std::move(page->users), c.message_id});
}

ChatPins parse_chat_pins(const nlohmann::json& answer) {
  ChatPins pins;
  if (!answer.is_object()) {
    pins.personal_error = std::string(kPersonalPinsUnavailable);
    return pins;
  }
  if (auto it = answer.find("pins"); it != answer.end()) pins.shared_ids = collect_pinned_message_ids(*it);
  auto personal = answer.find("personalPins");
  if (personal != answer.end()) pins.personal_ids = collect_pinned_message_ids(*personal);
  // An empty array means no personal pins and sets no error; a missing or non-array value sets the
  // unavailable text, which keeps the two cases apart.
  if (personal == answer.end() || !personal->is_array())
    pins.personal_error = std::string(kPersonalPinsUnavailable);
  if (auto it = answer.find("personalPinsHasNextPage"); it != answer.end() && it->is_boolean())
    pins.personal_has_next = it->get<bool>();
  return pins;
}

void handle_load_pins(WorkerState& state, const cmd::LoadPins& c) {
  if (!still_current(state, c.dialog_id, c.generation, c.session_user_id)) return;
  nlohmann::json params{{"dialogId", c.dialog_id}, {"messageLimit", kPinsMessageLimit}};
  auto loaded = call_method(*state.session->client, "im.v2.Chat.load", std::move(params));
  if (!still_current(state, c.dialog_id, c.generation, c.session_user_id)) return;

  ChatPins pins;
  // Stays true when Chat.load fails, so the shared pins are still requested separately.
  bool need_shared = true;
  if (loaded) {
    pins = parse_chat_pins(*loaded);
    auto shared = loaded->is_object() ? loaded->find("pins") : loaded->end();
    // The ids from Chat.load suffice only when "pins" is an array and no further page is
    // announced; three ids with pinsHasNextPage true still lead to list_pins, whose ids replace
    // them.
    need_shared = !loaded->is_object() || shared == loaded->end() || !shared->is_array() ||
                  json_bool(*loaded, {"pinsHasNextPage"});
  } else if (is_login_required(loaded.error())) {
    handle_worker_error(state, "закрепления", WorkerError::api(std::move(loaded.error())));
    return;
  } else {
    pins.personal_error = std::string(kPersonalPinsFailed);
  }

  if (need_shared) {
    auto listed = list_pins(*state.session->client, c.dialog_id, kSharedPinsLimit);
    if (listed) {
      pins.shared_ids = std::move(*listed);
    } else if (is_login_required(listed.error())) {
      handle_worker_error(state, "закрепления", WorkerError::api(std::move(listed.error())));
      return;
    } else {
      // Shared ids already parsed are kept. If a personal error was set before, as after a failed
      // Chat.load, the text widens to kPinsFailed; otherwise it names only the shared pins.
      pins.personal_error = std::string(pins.personal_error ? kPinsFailed : kSharedPinsIncomplete);
    }
  }
  if (!still_current(state, c.dialog_id, c.generation, c.session_user_id)) return;
  state.post(ev::PinsLoaded{c.dialog_id, c.generation, c.session_user_id, std::move(pins.shared_ids),
                            std::move(pins.personal_ids), std::move(pins.personal_error),
                            pins.personal_has_next});
}

void handle_set_message_pin(WorkerState& state, const cmd::SetMessagePin& c) {
  if (c.message_id < 1 || state.lock_mode ||
      !still_current(state, c.dialog_id, c.generation, c.session_user_id))
    return;
  auto pinned = pin_message(*state.session->client, c.message_id, c.personal, c.pin);
  if (!still_current(state, c.dialog_id, c.generation, c.session_user_id)) return;
  if (!pinned) {
    if (is_login_required(pinned.error())) {
      handle_worker_error(state, "закрепление", WorkerError::api(std::move(pinned.error())));
      return;
    }
    state.post(
        ev::PinResult{c.dialog_id, c.generation, c.session_user_id, std::string(kPinFailedText), false});
    return;
  }
  if (!c.personal) {
    // Everybody's pins changed: the pinned-message notice arrives with the next messages.
    state.timers.window = 0;
    // A timer at 0 is due at once, so the round fetches messages and the window before PinResult
    // is posted. If the round gives way to a waiting command, the zeros remain and the next round
    // does the work.
    if (state.open_dialog && *state.open_dialog == c.dialog_id) {
      state.timers.new_messages = 0;
      run_periodic_sync(state);
    }
  }
  state.post(ev::PinResult{c.dialog_id, c.generation, c.session_user_id,
                           std::string(c.pin ? kPinnedText : kUnpinnedText), true});
}

}  // namespace qov
