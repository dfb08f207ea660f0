/*
 * Loads information about the open dialog and, relying on it, searches for people to add, changes
 * members and saves the description. A successful load fills state.member_context through
 * adopt_chat_info, and the other commands check their request against that context before calling
 * the portal. Because the open dialog can change around a call, handlers compare the dialog, and
 * mostly its generation too, both before and after it. Member and description changes also carry a
 * rising request number, so a repeated command is refused rather than run twice.
 */
#include "worker/chat_info_commands.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "api/chat_methods.hpp"
#include "chat_info/description_rules.hpp"
#include "chat_info/load_chat_info.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"
#include "worker/enter_dialog.hpp"
#include "worker/error_text.hpp"
#include "worker/member_checks.hpp"
#include "worker/periodic_sync.hpp"
#include "worker/user_search.hpp"

namespace qov {
namespace {

constexpr std::string_view kSignInRequired = "Требуется вход";

// Turns a missing session into an ordinary error, so callers have one failure path for it and for
// a failed load.
std::expected<ChatInfoLoad, WorkerError> load_with_members(WorkerState& state, std::string_view dialog_id) {
  if (!state.session) return std::unexpected(WorkerError::other(std::string(kSignInRequired)));
  WorkerSession& s = *state.session;
  return load_chat_info(ChatInfoSession{*s.client, s.cache, s.own_user.id}, dialog_id, true);
}

// Takes a successful load as the dialog's rule context and posts it.
void adopt_chat_info(WorkerState& state, const std::string& dialog_id, ChatInfoLoad load) {
  state.read_only = load.info.read_only;
  // A remaining cursor means that more members exist than were loaded. The checks receive this
  // flag, so a partial list is not taken for the full one.
  const bool complete = !load.members_cursor.has_value();
  // Has to run before the post below, which moves the information and the members out of `load`.
  load_member_context(state.member_context, load.info, load.members, true, complete);
  state.post(ev::ChatInfoLoaded{std::move(load.info), dialog_id, std::move(load.members),
                                std::move(load.members_cursor), std::nullopt});
}

// Clears just the two flags. The information stays, so the dialog can still be matched, but the
// checks see that the member list is no longer confirmed.
void unconfirm_members(MemberContext& context) {
  context.loaded = false;
  context.complete = false;
}

// The request number, generation and direction are copied from the command, which lets the
// receiver match the answer to its request.
ev::MembersChanged members_failure_event(const cmd::UpdateMembers& c, std::string error) {
  return {c.dialog_id, "", std::move(error), std::nullopt, c.request_id, c.generation, c.remove, false};
}

ev::MembersChanged members_success_event(const cmd::UpdateMembers& c, std::string notice,
                                         std::optional<std::string> note) {
  return {c.dialog_id,  std::move(notice), std::nullopt, std::move(note),
          c.request_id, c.generation,      c.remove,     true};
}

ev::DescriptionSaved description_failure_event(const cmd::SaveDescription& c, std::string error) {
  return {c.dialog_id, "", std::move(error), std::nullopt, c.request_id, c.generation, false};
}

// `text` is what the portal returned on rereading, not the text that was sent; an empty one is
// reported as a cleared description.
ev::DescriptionSaved description_success_event(const cmd::SaveDescription& c, const std::string& text) {
  return {c.dialog_id,  text.empty() ? "Описание очищено" : "Описание сохранено",
          std::nullopt, text,
          c.request_id, c.generation,
          true};
}

// The query is passed apart from the command because it may be the trimmed form.
ev::MemberSearchResults search_results(const cmd::SearchMembers& c, std::string query,
                                       std::vector<User> users, std::optional<std::string> error) {
  return {c.dialog_id, std::move(query), std::move(users), std::move(error), c.generation, c.request_id};
}

}  // namespace

void handle_load_chat_info(WorkerState& state, const cmd::LoadChatInfo& command) {
  if (!state.session || !is_open_dialog_current(state, command.dialog_id)) return;
  auto load = load_with_members(state, command.dialog_id);
  // Taken again after the load, since the dialog may have changed meanwhile; a result for a dialog
  // that is no longer open must not replace the current context.
  const bool open = is_open_dialog_current(state, command.dialog_id);
  if (load) {
    if (!open) return;
    // Nothing can be sent to a read-only chat, so a recording in progress is cancelled before the
    // new state is adopted.
    if (load->info.read_only && state.recorder) state.recorder->cancel();
    return adopt_chat_info(state, command.dialog_id, std::move(*load));
  }
  // Comes before the test of `open`, so an expired sign-in is handled even if the user has moved
  // on.
  if (is_login_required(load.error())) {
    return handle_worker_error(state, "участники и инфо чата", std::move(load.error()));
  }
  if (!open) return;
  unconfirm_members(state.member_context);
  state.post(
      ev::ChatInfoLoaded{ChatInfo{}, command.dialog_id, {}, std::nullopt, worker_error_text(load.error())});
}

// Searches for people who could be added, so it demands the right to add members before it asks
// the portal. A stale generation ends without an event; the other refusals are posted with the
// query as typed.
void handle_search_members(WorkerState& state, const cmd::SearchMembers& command) {
  if (!is_open_dialog_at(state, command.dialog_id, command.generation)) return;
  const MemberContext& context = state.member_context;
  auto refuse = [&](std::string_view text) {
    state.post(search_results(command, command.query, {}, std::string(text)));
  };
  if (!context.info || context.info->dialog_id != command.dialog_id) return refuse("Чат уже не открыт");
  if (!state.session) return refuse(kSignInRequired);
  if (auto e = validate_member_management(*context.info, context.loaded, context.complete, state.lock_mode);
      e != MembersError::Allowed) {
    return refuse(members_error_text(e));
  }
  if (!has_chat_right(*context.info, "manageUsersAdd", "manage_users_add")) {
    return refuse(members_error_text(MembersError::NoRight));
  }
  const std::string query(trim_white_space(command.query));
  // Counts characters, not bytes: one Cyrillic letter takes two bytes in UTF-8 and would pass a
  // byte check. The trimmed query is used from here on.
  if (utf8_count(query) < 2)
    return state.post(search_results(command, query, {}, "Введите минимум 2 символа"));

  auto users = search_and_store_users(*state.session, query);
  if (users) {
    if (is_open_dialog_at(state, command.dialog_id, command.generation)) {
      state.post(search_results(command, query, std::move(*users), std::nullopt));
    }
    return;
  }
  // Built before the error is moved from. The login case then continues to the answer below
  // instead of returning.
  std::string text = worker_error_text(users.error());
  if (is_login_required(users.error()))
    handle_worker_error(state, "поиск участников", std::move(users.error()));
  if (is_open_dialog_at(state, command.dialog_id, command.generation)) {
    state.post(search_results(command, query, {}, std::move(text)));
  }
}

// Adds members or removes one, then rereads the chat. Once the portal has accepted the change,
// success is posted whatever happens to the rereading.
void handle_update_members(WorkerState& state, const cmd::UpdateMembers& command) {
  if (!is_open_dialog_at(state, command.dialog_id, command.generation)) return;
  MemberContext& context = state.member_context;
  auto fail = [&](std::string_view text) { state.post(members_failure_event(command, std::string(text))); };
  if (!context.info || context.info->dialog_id != command.dialog_id) return fail("Чат уже не открыт");
  if (!state.session) return fail(kSignInRequired);
  if (state.lock_mode) return fail(members_error_text(MembersError::LockMode));
  // Numbers must rise. After request 7, both 7 and 5 are refused and 8 is accepted; 0 is refused
  // at any time.
  if (command.request_id == 0 || command.request_id <= context.last_update_request) {
    return fail(members_error_text(MembersError::AlreadyDone));
  }
  // Taken before the checks, so a refused or failed request is never run later either.
  context.last_update_request = command.request_id;

  const std::int64_t own = state.session->own_user.id;
  MembersError verdict = MembersError::Allowed;
  if (command.remove) {
    // Removal takes exactly one member. The size test also guards `front()`, which is undefined on
    // an empty list.
    verdict = command.members.size() != 1
                  ? MembersError::InvalidMember
                  : check_member_removal(context, own, command.members.front(), command.title, false);
  } else {
    verdict = check_member_addition(context, own, command.members, false);
  }
  if (verdict != MembersError::Allowed) return fail(members_error_text(verdict));

  std::vector<std::int64_t> ids;
  for (const MemberRef& m : command.members) ids.push_back(m.user_id);
  // The two calls address the chat differently: removal by dialog id, addition by the numeric chat
  // id from the context.
  PortalClient& client = *state.session->client;
  auto changed = command.remove ? remove_chat_user(client, command.dialog_id, ids.front())
                                : add_chat_users(client, context.info->chat_id, ids);
  if (!changed) {
    std::string text = api_error_text(changed.error());
    if (is_login_required(changed.error())) {
      handle_worker_error(state, "участники группы", WorkerError::api(std::move(changed.error())));
    }
    // Runs after an expired sign-in too, so the requester gets a failure event besides the general
    // handling.
    return fail(text);
  }

  // Holds trouble met while rereading. It goes out with the success event, because reporting a
  // failure would invite the user to repeat a change already made.
  std::optional<std::string> note;
  if (is_open_dialog_at(state, command.dialog_id, command.generation)) {
    auto load = load_with_members(state, command.dialog_id);
    if (load) {
      if (is_open_dialog_at(state, command.dialog_id, command.generation)) {
        adopt_chat_info(state, command.dialog_id, std::move(*load));
      }
    } else if (is_login_required(load.error())) {
      handle_worker_error(state, "обновление участников", std::move(load.error()));
      note = "требуется вход";
    } else {
      // The old list predates the change, so it must not count as confirmed.
      unconfirm_members(state.member_context);
      note = "список участников не обновлён: " + worker_error_text(load.error());
    }
  }
  state.post(members_success_event(
      command, command.remove ? "Участник исключён" : "Участники добавлены (история не раскрыта)",
      std::move(note)));
}

// Saves the text, then loads the chat again and reports success only if the portal returns the
// same text.
void handle_save_description(WorkerState& state, const cmd::SaveDescription& command) {
  if (!is_open_dialog_at(state, command.dialog_id, command.generation)) return;
  const MemberContext& context = state.member_context;
  auto fail = [&](std::string_view text) {
    state.post(description_failure_event(command, std::string(text)));
  };
  if (!context.info) return fail(description_error_text(DescriptionError::InfoNotConfirmed));
  // Both ids must match, since the portal call below uses the chat id taken from the command.
  if (context.info->dialog_id != command.dialog_id || context.info->chat_id != command.chat_id) {
    return fail(description_error_text(DescriptionError::ChatNotOpen));
  }
  if (!state.session) return fail(kSignInRequired);
  if (state.lock_mode) return fail(description_error_text(DescriptionError::LockMode));
  if (command.request_id == 0 || command.request_id <= state.last_description_request) {
    return fail(description_error_text(DescriptionError::AlreadyDone));
  }
  // Recorded before the rights check and the call, so a request that fails there cannot be sent
  // again under the same number. This counter is separate from the one for members.
  state.last_description_request = command.request_id;
  if (auto e = check_description_edit(*context.info, state.session->own_user.id, context.loaded, false);
      e != DescriptionError::Allowed) {
    return fail(description_error_text(e));
  }

  auto saved = update_chat_description(*state.session->client, command.chat_id, command.description);
  if (!saved) {
    std::string text = api_error_text(saved.error());
    if (is_login_required(saved.error())) {
      handle_worker_error(state, "описание группы", WorkerError::api(std::move(saved.error())));
    }
    return fail(text);
  }
  // The text is saved, but its dialog is no longer current, so the handler ends without rereading
  // or posting.
  if (!is_open_dialog_at(state, command.dialog_id, command.generation)) return;

  auto load = load_with_members(state, command.dialog_id);
  if (!load) {
    std::string text = "Не удалось подтвердить описание после сохранения: " + worker_error_text(load.error());
    // An expired sign-in ends the session even when the answer itself is no longer wanted.
    if (is_login_required(load.error()))
      handle_worker_error(state, "описание группы", std::move(load.error()));
    if (is_open_dialog_at(state, command.dialog_id, command.generation)) fail(text);
    return;
  }
  if (!is_open_dialog_at(state, command.dialog_id, command.generation)) return;
  // Copied now because the next line moves `load` away.
  const std::string returned = load->info.description;
  adopt_chat_info(state, command.dialog_id, std::move(*load));
  // The comparison is exact. If "Планы " is sent and "Планы" comes back, the failure below is
  // posted with the returned text, although the context already holds the freshly loaded
  // information.
  if (returned == command.description) return state.post(description_success_event(command, returned));
  fail(fmt::format("Описание не подтвердилось после сохранения (сервер вернул «{}»)", returned));
}

}  // namespace qov
