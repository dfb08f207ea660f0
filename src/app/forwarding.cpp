// The forward dialog. Sections:
//   1. the rules that build requests
//   2. the dialog's actions
//   3. the worker's answers
#include "app/forwarding.hpp"

#include <algorithm>

#include "app/commands.hpp"
#include "app/field_keys.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace qov {

namespace {

// Everything but the dialog's message and the key counters.
void reset_forward(ForwardState& state) {
  // Saved first, because close_forward_state replaces the whole state.
  const std::optional<std::int64_t> source = state.source_message;
  close_forward_state(state);
  state.source_message = source;
}

}  // namespace

// Builds a fresh state and carries over only the keys. next_key has to survive, or a late answer
// could match a new request with the same number. A forward still in flight moves to
// detached_keys: closing while request 7 is being sent leaves 7 there, and its ForwardResult then
// goes to the status lines.
void close_forward_state(ForwardState& state) {
  ForwardState fresh;
  fresh.request_key = state.request_key;
  fresh.next_key = state.next_key;
  fresh.detached_keys = std::move(state.detached_keys);
  if (state.sending) fresh.detached_keys.push_back(state.request_key);
  state = std::move(fresh);
}

// ---- 1. the rules ----

std::expected<std::optional<PendingForwardSearch>, std::string> forward_search(
    ForwardState& state, std::int64_t own_user_id, std::string_view open_dialog_id,
    std::uint64_t generation) {
  if (!state.open()) return std::unexpected(std::string("Окно пересылки закрыто"));
  if (state.sending) return std::unexpected(std::string("Пересылка уже выполняется"));
  const std::string_view d = trim_white_space(open_dialog_id);
  if (own_user_id <= 0 || d.empty()) return std::unexpected(std::string("Требуется вход"));
  const std::string q(trim_white_space(state.search_text));
  // The trimmed text is counted, so one letter between spaces is still too short.
  if (utf8_count(q) < 2) return std::unexpected(std::string("Введите минимум 2 символа"));
  // The same query is already on its way; its key stays valid and the caller gets an empty
  // optional, meaning nothing to send.
  if (state.pending_search && state.pending_search->query == q) return std::optional<PendingForwardSearch>{};
  // Incremented before use, so the first key is 1 and the default 0 belongs to no request.
  // Searches and forwards draw from this one counter: a search may get 4 and the forward after it
  // 5.
  const std::uint64_t k = ++state.next_key;
  PendingForwardSearch search{std::string(d), q, k, own_user_id, generation};
  // Recorded before the command is sent, so a caller whose send fails has to clear it again.
  state.pending_search = search;
  state.found_users.clear();
  state.search_error.reset();
  state.searched_query = q;
  state.recipient.reset();
  state.forward_error.reset();
  return std::optional<PendingForwardSearch>{std::move(search)};
}

// Builds both candidate lists anew from the present filter and search results and looks the id up
// there, chats first. An id that is no longer offered is refused, even if it was on the screen a
// moment ago.
std::expected<ForwardCandidate, std::string> pick_forward_recipient(ForwardState& state,
                                                                    std::string_view dialog_id,
                                                                    std::span<const Chat> chats,
                                                                    std::int64_t own_user_id) {
  if (!state.open()) return std::unexpected(std::string("Окно пересылки закрыто"));
  if (state.sending) return std::unexpected(std::string("Пересылка уже выполняется"));
  const std::string_view id = trim_white_space(dialog_id);
  if (id.empty()) return std::unexpected(std::string("Не выбран получатель"));
  const std::vector<ForwardCandidate> chat_list = forward_chat_candidates(chats, state.recipient_filter);
  const std::vector<ForwardCandidate> users =
      forward_user_candidates(state.found_users, own_user_id, chat_list);
  const auto same = [&](const ForwardCandidate& c) { return c.dialog_id == id; };
  auto it = std::find_if(chat_list.begin(), chat_list.end(), same);
  const ForwardCandidate* found = it != chat_list.end() ? &*it : nullptr;
  if (found == nullptr) {
    auto u = std::find_if(users.begin(), users.end(), same);
    if (u != users.end()) found = &*u;
  }
  if (found == nullptr)
    return std::unexpected(std::string("Получатель недоступен: обновите список или поиск"));
  // found points into the local lists, so the candidate is copied into the state before they go.
  state.recipient = *found;
  state.forward_error.reset();
  return *found;
}

// On success the state already counts as sending under the new key, although nothing has been sent
// yet; the caller must take that back if the send fails. A refusal leaves the state unchanged.
std::expected<ForwardRequest, std::string> prepare_forward(ForwardState& state,
                                                           std::string_view open_dialog_id,
                                                           std::uint64_t generation, bool locked) {
  if (locked) return std::unexpected(std::string("Пересылка запрещена в режиме --lock-dialog"));
  if (state.sending) return std::unexpected(std::string("Пересылка уже выполняется"));
  // open() is tested first, since source_message may only be read when it is present.
  if (!state.open() || *state.source_message < 1) {
    return std::unexpected(std::string("Сообщение для пересылки не выбрано"));
  }
  if (!state.recipient) return std::unexpected(std::string("Сначала подтвердите получателя"));
  if (trim_white_space(state.recipient->dialog_id).empty()) {
    return std::unexpected(std::string("Не выбран получатель"));
  }
  const std::string_view d = trim_white_space(open_dialog_id);
  if (d.empty()) return std::unexpected(std::string("Не выбран исходный диалог"));
  const std::uint64_t k = ++state.next_key;
  state.sending = true;
  state.request_key = k;
  state.forward_error.reset();
  return ForwardRequest{std::string(d), state.recipient->dialog_id, k, generation, *state.source_message};
}

// ---- 2. the dialog's actions ----

namespace {

// The pointer leads into app.messages and holds only until that vector changes; null when the id
// is not among the loaded messages.
const ChatMessage* find_message(const App& app, std::int64_t id) {
  auto it = std::find_if(app.messages.begin(), app.messages.end(),
                         [&](const ChatMessage& m) { return m.id == id; });
  return it == app.messages.end() ? nullptr : &*it;
}

}  // namespace

AppTask on_message(App& app, msg::ForwardOpen m) {
  if (app.lock_dialog_mode || m.message_id < 1 || app.forward.open()) return {};
  const ChatMessage* source = find_message(app, m.message_id);
  if (source == nullptr || source->deleted) return {};
  // The filter, results and errors of an earlier dialog go first; the new message is set
  // afterwards because reset_forward keeps the old source.
  reset_forward(app.forward);
  app.forward.source_message = m.message_id;
  app.message_menu.open = false;
  return AppTask::focus(kForwardFilterKey);
}

AppTask on_message(App& app, msg::ForwardClose) {
  // While a forward runs the dialog stays open, so that its result can be shown there.
  if (!app.forward.sending) close_forward_state(app.forward);
  return {};
}

AppTask on_message(App& app, msg::ForwardFilterChanged m) {
  ForwardState& f = app.forward;
  if (!f.open() || f.sending) return {};
  f.recipient_filter = std::move(m.text);
  // The new filter may no longer show the chosen recipient, so it has to be picked again.
  f.recipient.reset();
  f.forward_error.reset();
  return {};
}

AppTask on_message(App& app, msg::ForwardSearchChanged m) {
  ForwardState& f = app.forward;
  if (!f.open() || f.sending) return {};
  f.search_text = std::move(m.text);
  // An answer to the search in flight would no longer match what is typed.
  f.pending_search.reset();
  f.found_users.clear();
  f.search_error.reset();
  f.searched_query.reset();
  f.recipient.reset();
  f.forward_error.reset();
  return {};
}

AppTask on_message(App& app, msg::ForwardSearch) {
  // With a recipient chosen the search is ignored, because forward_search would clear that choice.
  if (app.lock_dialog_mode || app.forward.recipient) return {};
  auto r = forward_search(app.forward, app.own_user ? app.own_user->id : 0, app.open_dialog_id.value_or(""),
                          app.dialog_generation.current());
  if (!r) {
    app.forward.search_error = std::move(r.error());
    return {};
  }
  if (!*r) return {};
  const PendingForwardSearch& s = **r;
  if (!send_command(app, cmd::SearchForwardTargets{s.source_dialog_id, s.query, s.request_key, s.user_id,
                                                   s.generation})) {
    // A failed send takes the path of a worker's answer, which clears pending_search and shows the
    // error. If it stayed pending, repeating the same query would count as already running and do
    // nothing.
    on_event(app, ev::ForwardCandidates{s.query, {}, "Поиск недоступен", s.request_key});
  }
  return {};
}

AppTask on_message(App& app, msg::ForwardPickRecipient m) {
  // A chosen recipient is not replaced directly; ForwardBack has to drop it first.
  if (!app.own_user || app.forward.recipient) return {};
  auto r = pick_forward_recipient(app.forward, m.dialog_id, app.chats, app.own_user->id);
  if (!r) app.forward.forward_error = std::move(r.error());
  return {};
}

// Only the choice and its error go; the filter and the found users remain for another pick.
AppTask on_message(App& app, msg::ForwardBack) {
  if (app.forward.sending) return {};
  app.forward.recipient.reset();
  app.forward.forward_error.reset();
  return {};
}

AppTask on_message(App& app, msg::ForwardSend) {
  ForwardState& f = app.forward;
  if (!app.own_user || !app.open_dialog_id || !f.open() || f.sending || !f.recipient) return {};
  // Looked up again, since the message may have been deleted or unloaded after the dialog opened.
  const ChatMessage* source = find_message(app, *f.source_message);
  if (source == nullptr || source->deleted) {
    f.forward_error = "Исходное сообщение недоступно";
    return {};
  }
  auto r = prepare_forward(f, *app.open_dialog_id, app.dialog_generation.current(), app.lock_dialog_mode);
  if (!r) {
    f.forward_error = std::move(r.error());
    return {};
  }
  if (!send_command(app, cmd::ForwardMessage{r->source_dialog_id, r->target_dialog_id, r->request_key,
                                             r->generation, r->message_id, app.own_user->id})) {
    // prepare_forward has already set sending. Left set, it would block closing, going back and
    // every new attempt, as no result will come for this key.
    if (f.sending && f.request_key == r->request_key) {
      f.sending = false;
      f.forward_error = "Пересылка недоступна";
    }
  }
  return {};
}

// ---- 3. the worker's answers ----

AppTask on_event(App& app, ev::ForwardResult e) {
  ForwardState& f = app.forward;
  // Detached keys are checked first: their dialog is closed, so the result must not touch the one
  // that may be open now. Each key is erased once its result has come.
  if (auto it = std::find(f.detached_keys.begin(), f.detached_keys.end(), e.request_key);
      it != f.detached_keys.end()) {
    f.detached_keys.erase(it);
    (e.success ? app.info_line : app.error_line) = std::move(e.text);
    return {};
  }
  if (!f.sending || e.request_key != f.request_key) return {};
  // Cleared before close_forward_state, which would otherwise add this finished key to the
  // detached ones.
  f.sending = false;
  if (e.success) {
    close_forward_state(f);
    app.info_line = std::move(e.text);
  } else {
    // The dialog stays open with its recipient, so the user can send again under a new key.
    f.forward_error = std::move(e.text);
  }
  return {};
}

AppTask on_event(App& app, ev::ForwardCandidates e) {
  ForwardState& f = app.forward;
  // Typing resets pending_search and a new search replaces its key, so an outdated answer matches
  // nothing and is dropped.
  if (!f.pending_search || f.pending_search->request_key != e.request_key ||
      f.pending_search->query != e.query) {
    return {};
  }
  f.pending_search.reset();
  if (!f.open()) return {};
  if (e.error) {
    f.search_error = std::move(e.error);
    f.found_users.clear();
  } else {
    f.search_error.reset();
    f.found_users = dedupe_users_by_id(e.users);
  }
  return {};
}

}  // namespace qov
