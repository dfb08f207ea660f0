/*
 * Carries out message commands against the portal. Sending, editing and deleting silently drop a
 * command whose session stamp no longer matches, while forwarding and its target search answer
 * with a refusal text. Past its guard, a command that changes messages calls the portal, posts a
 * result echoing the command's ids, and on success resets timers or pokes the dialog sync. The
 * result is posted before any sync starts. The typing notice posts nothing at all.
 */
#include "worker/message_commands.hpp"

#include <fmt/format.h>

#include "api/chat_methods.hpp"
#include "api/message_methods.hpp"
#include "cache/messages.hpp"
#include "worker/enter_dialog.hpp"
#include "worker/error_text.hpp"
#include "worker/periodic_sync.hpp"
#include "worker/session.hpp"
#include "worker/user_search.hpp"

namespace qov {

namespace {

// The failure text of a portal call; a sign-in failure also ends the session.
std::string report_failure(WorkerState& state, std::string_view context, ApiError error) {
  // The text has to be built first, because the next line may move `error` away.
  std::string text = api_error_text(error);
  if (is_login_required(error)) handle_worker_error(state, context, WorkerError::api(std::move(error)));
  return text;
}

}  // namespace

// The order decides which text the user sees: under the lock it is the lock text, even when the
// dialog or the account has changed as well.
std::optional<std::string> check_forward_allowed(const WorkerState& state, std::int64_t session_user_id,
                                                 std::string_view source_dialog_id,
                                                 std::uint64_t generation) {
  if (state.lock_mode) return std::string(kForwardLockedText);
  if (!is_open_dialog_at(state, source_dialog_id, generation)) return std::string(kSourceDialogChangedText);
  if (!session_user_matches(state, session_user_id)) return std::string(kSourceAccountText);
  return std::nullopt;
}

void handle_send_message(WorkerState& state, const cmd::SendMessage& c) {
  if (!session_stamp_matches(state, c.session_uuid, c.session_user_id)) return;
  // `uuid` and `local_id` go back unchanged, so the result can be matched to the message that was
  // sent.
  ev::SendResult result{std::nullopt,      c.uuid,    c.dialog_id, std::nullopt, c.session_uuid,
                        c.session_user_id, c.local_id};
  auto sent = send_message(*state.session->client, c.dialog_id, c.text, c.reply_to, std::nullopt, c.uuid);
  if (!sent) {
    // Read the text before the error is moved into `handle_worker_error` below.
    result.error = api_error_text(sent.error());
    if (is_login_required(sent.error()))
      handle_worker_error(state, "отправка", WorkerError::api(std::move(sent.error())));
    state.post(std::move(result));
    return;
  }
  // Success may still come without an id. That is reported as an error, yet the code goes on to
  // the sync below, since the portal did accept the call.
  if (*sent)
    result.message_id = **sent;
  else
    result.error = std::string(kNoMessageIdText);
  state.post(std::move(result));
  // Zeroed before `run_periodic_sync`, so that this very run sees the reset timers.
  state.timers.chat_list = 0;
  state.timers.new_messages = 0;
  run_periodic_sync(state);
}

void handle_edit_message(WorkerState& state, const cmd::EditMessage& c) {
  if (!session_stamp_matches(state, c.session_uuid, c.session_user_id)) return;
  ev::EditResult result{c.dialog_id, std::nullopt, c.session_uuid, c.session_user_id, c.message_id};
  auto updated = update_message(*state.session->client, c.message_id, c.text);
  // Leaving here keeps the cached message unmarked: only an edit the portal accepted reaches
  // `mark_message_edited`.
  if (!updated) {
    result.error = report_failure(state, "правка", std::move(updated.error()));
    state.post(std::move(result));
    return;
  }
  (void)mark_message_edited(state.session->cache, c.message_id);
  state.post(std::move(result));
  poke_dialog_sync(state, c.dialog_id);
}

void handle_delete_message(WorkerState& state, const cmd::DeleteMessage& c) {
  const std::uint64_t now_generation = state.generation.current();
  // The current generation must equal both the one the dialog was opened at and the one in the
  // command. With the dialog opened at 7 and a command carrying 7, a current generation of 8 drops
  // the command without a result.
  if (!state.open_dialog || *state.open_dialog != c.dialog_id || now_generation != state.open_generation ||
      now_generation != c.generation || !state.session || state.lock_mode ||
      !session_stamp_matches(state, c.session_uuid, c.session_user_id))
    return;
  ev::DeleteResult result{c.dialog_id,  c.session_uuid, c.session_user_id, c.generation,
                          c.message_id, c.request_id,   std::nullopt};
  // Unlike the guards above, a read-only chat gets an answer, because the command still belongs to
  // the open dialog.
  if (state.read_only) {
    result.error = std::string(kReadOnlyChatText);
    state.post(std::move(result));
    return;
  }
  auto deleted = delete_message(*state.session->client, c.message_id);
  if (!deleted) {
    result.error = report_failure(state, "удаление", std::move(deleted.error()));
    state.post(std::move(result));
    return;
  }
  // The cache isn't touched here; the deleted message is left to the sync that follows.
  state.post(std::move(result));
  state.timers.new_messages = 0;
  state.timers.window = 0;
  poke_dialog_sync(state, c.dialog_id);
}

void handle_set_reaction(WorkerState& state, const cmd::SetReaction& c) {
  if (!state.session) return;
  ev::ReactionResult result{c.dialog_id, std::nullopt, c.message_id};
  auto set = set_reaction(*state.session->client, c.message_id, c.reaction, c.add);
  if (!set) {
    result.error = report_failure(state, "реакция", std::move(set.error()));
    state.post(std::move(result));
    return;
  }
  state.post(std::move(result));
  poke_dialog_sync(state, c.dialog_id);
}

// Every outcome is posted with `request_key`. `success` starts as false and is set only after the
// portal accepted the forward, so both failure paths can return `result` as it is.
void handle_forward_message(WorkerState& state, const cmd::ForwardMessage& c) {
  ev::ForwardResult result{{}, c.request_key, false};
  if (auto refused = check_forward_allowed(state, c.session_user_id, c.source_dialog_id, c.generation)) {
    result.text = fmt::format("Не удалось переслать: {}", *refused);
    state.post(std::move(result));
    return;
  }
  // The forward command brings no uuid of its own for this call, so a new one is made each time.
  const std::string template_id = state.seams.uuid();
  // Text and reply stay empty and the source message's id fills the argument that
  // `handle_send_message` leaves empty.
  auto sent = send_message(*state.session->client, c.target_dialog_id, std::nullopt, std::nullopt,
                           c.message_id, template_id);
  if (!sent) {
    result.text =
        fmt::format("Не удалось переслать: {}", report_failure(state, "пересылка", std::move(sent.error())));
    state.post(std::move(result));
    return;
  }
  result.text = std::string(kForwardedText);
  result.success = true;
  state.post(std::move(result));
  state.timers.chat_list = 0;
  // The target is often not the open dialog. Then only the chat list timer is reset and no sync is
  // run from here; otherwise the new message belongs on screen and is fetched at once.
  if (state.open_dialog && *state.open_dialog == c.target_dialog_id) {
    state.timers.new_messages = 0;
    state.timers.window = 0;
    run_periodic_sync(state);
  }
}

void handle_search_forward_targets(WorkerState& state, const cmd::SearchForwardTargets& c) {
  ev::ForwardCandidates result{c.query, {}, std::nullopt, c.request_key};
  // The same check as for the forward itself, so a refusal already shows while a target is being
  // looked for.
  if (auto refused = check_forward_allowed(state, c.session_user_id, c.source_dialog_id, c.generation)) {
    result.error = std::move(*refused);
    state.post(std::move(result));
    return;
  }
  auto found = search_and_store_users(*state.session, c.query);
  if (!found) {
    // `report_failure` takes an `ApiError`, but this error is a `WorkerError` already, so its
    // steps are repeated here: text first, then the move.
    result.error = worker_error_text(found.error());
    if (is_login_required(found.error())) handle_worker_error(state, "поиск", std::move(found.error()));
    state.post(std::move(result));
    return;
  }
  result.users = std::move(*found);
  state.post(std::move(result));
}

void handle_send_typing(WorkerState& state, const cmd::SendTyping& c) {
  if (!state.session) return;
  (void)send_typing(*state.session->client, c.dialog_id);
}

}  // namespace qov
