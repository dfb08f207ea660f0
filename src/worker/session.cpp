// Session start (bootstrap_session), the Login and Logout arms and the expired-session path.
#include "worker/session.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "api/message_replies.hpp"
#include "auth/browser_opener.hpp"
#include "auth/login.hpp"
#include "auth/oauth_endpoint.hpp"
#include "auth/token_store.hpp"
#include "cache/cache_renewal.hpp"
#include "cache/chats.hpp"
#include "cache/personal_folders.hpp"
#include "config/notification_prefs.hpp"
#include "util/log.hpp"
#include "worker/periodic_sync.hpp"

namespace qov {

namespace {

// Tokens are moved into the client and the transport is owned by it, so a caller must read what it
// needs from the tokens before calling.
std::unique_ptr<PortalClient> new_portal_client(const WorkerState& state, TokenSet tokens) {
  auto transport = std::make_unique<HttpTransport>(state.seams.paced, state.seams.http, state.clock());
  return std::make_unique<PortalClient>(state.oauth_config, state.token_store, std::move(transport),
                                        std::move(tokens), state.seams.portal);
}

User placeholder_user(std::int64_t user_id) {
  User user;
  user.id = user_id;
  user.name = fmt::format("Пользователь {}", user_id);
  return user;
}

// The own user as the cache last knew it, for a start without the portal.
User cached_own_user(const WorkerState& state, std::int64_t user_id) {
  // The path needs only the portal and the user id, so the name can be looked up before any
  // session exists.
  auto db = open_cache(cache_path(state.data_dir, state.oauth_config.portal, user_id));
  if (!db) return placeholder_user(user_id);
  auto row = load_user(*db, user_id);
  // Two checks: the first is false when the read failed, the second when the cache has no row for
  // this user. Both cases fall through to the placeholder name.
  if (row && *row) return std::move(**row);
  return placeholder_user(user_id);
}

// Failure is only logged, which suits callers that already report another outcome. handle_logout
// calls clear_tokens itself because it has to tell the user.
void clear_stored_tokens(const WorkerState& state) {
  if (auto r = clear_tokens(state.token_store, state.seams.portal.store_backends); !r)
    log::warn("worker", "не удалось удалить сохранённую сессию: {}", format_oauth_error(r.error()));
}

// Session, stamp, open dialog and member context go together.
void drop_session(WorkerState& state) {
  state.notifications.reset();
  state.session.reset();
  state.session_stamp.reset();
  state.open_dialog.reset();
  state.open_generation = 0;
  clear_member_context(state.member_context);
}

}  // namespace

void stop_dialog_media(WorkerState& state) {
  if (state.voice_player) state.voice_player->stop();
  if (state.recorder) state.recorder->cancel();
  state.read_only = false;
}

std::expected<void, std::string> bootstrap_session(WorkerState& state, TokenSet tokens) {
  // An early return below leaves the previous session and stamp in place, but notifications, media
  // and member context are already cleared by then.
  state.notifications.reset();
  stop_dialog_media(state);
  clear_member_context(state.member_context);

  // Read before the move on the next line; it names the cache to use when the portal cannot
  // answer.
  const std::int64_t token_user = tokens.user_id;
  auto client = new_portal_client(state, std::move(tokens));

  User own;
  auto reply = call_method(*client, "im.user.get", nlohmann::json::object());
  if (!reply && reply.error().kind == ApiError::Kind::LoginRequired)
    return std::unexpected(std::string(kLoginRequiredFailure));
  // A reply without a usable id would make every cache path and stamp point at user 0: treat it as
  // a portal we cannot read and start from the cache.
  std::optional<User> parsed;
  if (reply) {
    User user = parse_user(*reply);
    if (user.id > 0) parsed = std::move(user);
  }
  const bool from_portal = parsed.has_value();
  if (parsed) {
    // With a token user of 0 and a portal answer of 42, 42 is stored with the tokens. A later
    // start without the portal looks up the cache by the token's user id, so failing to store it
    // ends this start.
    if (parsed->id != token_user) {
      if (auto stored = store_user_id(*client, parsed->id); !stored)
        return std::unexpected(format_api_error(stored.error()));
    }
    own = std::move(*parsed);
  } else {
    // A present reply can only get here when its id was 0 or below; otherwise the call itself
    // failed.
    const std::string why =
        reply ? std::string("ответ без id пользователя") : format_api_error(reply.error());
    log::warn("worker", "im.user.get при старте: {}; работаем из кэша/оффлайн", why);
    own = cached_own_user(state, token_user);
  }

  // A damaged cache is replaced by a fresh one; one that cannot be used at all (a folder that
  // cannot be written, a link, a newer schema) leaves the session running on a cache in memory,
  // so the stored session never ends at the sign-in card because of the cache.
  // SQLite's own answers at open decide here; the page check reads the whole file (seconds when
  // cold), so it runs beside the session, well after the first chat list.
  const std::filesystem::path cache_file = cache_path(state.data_dir, state.oauth_config.portal, own.id);
  CacheOpening opened = open_or_renew_cache(cache_file, PageCheck::Skip);
  LaterPageCheck page_check;
  // Started only for a cache file that opened; the in-memory fallback keeps the default, idle
  // value. The result is handed to the session once that exists.
  if (opened.db) page_check = check_cache_pages_later(cache_file, kCachePageCheckDelay);
  std::optional<std::string> cache_notice;
  if (!opened.db) {
    const std::string why = format_cache_error(opened.db.error());
    log::warn("worker", "кэш не используется, сессия идёт без него: {}", why);
    cache_notice = fmt::format("Работа без кэша: {}", why);
    opened.db = open_memory_cache();
  }
  auto& cache = opened.db;
  // Refers to opened.db, which holds either the file cache or the in-memory one, so this fails
  // only when both could not be opened.
  if (!cache) return std::unexpected(fmt::format("кэш: {}", format_cache_error(cache.error())));
  // Kept at once, so a later start without the portal still knows the user's name.
  if (from_portal) {
    if (auto stored = upsert_users(*cache, std::span<const User>(&own, 1)); !stored)
      log::warn("worker", "свой пользователь не сохранён в кэше: {}", format_cache_error(stored.error()));
  }

  // The settings path depends on own.id, so this has to wait until the portal or the cache has
  // settled who the user is.
  const NotificationPrefs prefs =
      load_notification_prefs(notification_settings_path(state.data_dir, state.oauth_config.portal, own.id));
  std::vector<Chat> chats;
  // A failed read leaves the list empty; the session still starts, only without last-seen marks
  // for the notifier.
  if (auto listed = load_chat_list(*cache)) chats = std::move(*listed);

  NewNotifications notes;
  if (state.threads.new_notifications) {
    // The click handler holds its own copy of the event sink rather than a reference to the worker
    // state, so it does not depend on the state's lifetime.
    auto sink = state.ui_events;
    notes =
        state.threads.new_notifications(own.id, prefs, state.now_wall_ms(), [sink](NotificationClick click) {
          post_worker_event(sink, ev::NotificationClicked{std::move(click)});
        });
  }
  if (notes.state) {
    // Gives the notifier the newest cached message id of a chat as its last-seen mark. Chats
    // without a last message, or with an id of 0 or below, give none.
    for (const Chat& chat : chats)
      if (chat.last_message && chat.last_message->id > 0)
        notes.state->note_last_seen_message(chat.dialog_id, chat.last_message->id);
  }

  // Made after the last step that can fail, so a failed start never replaces the current stamp.
  SessionStamp stamp{state.seams.uuid(), own.id};
  state.session_stamp = stamp;
  // Posted before the folders event, which carries the same UUID, so the receiver learns the new
  // session first. `own` is copied here because it is moved into the session below.
  state.post(ev::SessionReady{own, stamp.uuid, cache_notice});

  if (!state.lock_mode) {
    // Reads through `cache`, so it must run before the database is moved into the session.
    state.post(ev::PersonalFoldersLoaded{
        personal_folders_request(PersonalFolderLoad{}, *cache, state.seams.uuid), stamp.uuid, own.id});
  }

  // Destroys the old session before the new one is built; emplace alone would build its
  // WorkerSession argument first. The client, the cache and `own` are moved from here, so nothing
  // below may read them.
  state.session.reset();
  state.session.emplace(WorkerSession{state.oauth_config, std::move(client), std::move(*cache),
                                      std::move(own), from_portal, cache_notice});
  state.session->page_check = std::move(page_check);
  state.notifications = std::move(notes.state);
  state.post(ev::NotificationPrefsLoaded{std::move(notes.notice), prefs});
  return {};
}

void confirm_own_user(WorkerState& state) {
  // Asks only for a session that started from the cache, so repeated calls cost no request once
  // the user is confirmed.
  if (!state.session || state.session->own_user_from_portal || !state.session_stamp) return;
  WorkerSession& session = *state.session;
  auto reply = call_method(*session.client, "im.user.get", nlohmann::json::object());
  if (!reply) return;  // asked again after the next chat list
  User user = parse_user(*reply);
  // An answer for another id, or without a usable one, changes nothing. The flag stays false, so
  // the next call asks again.
  if (user.id != session.own_user.id) return;
  session.own_user_from_portal = true;
  if (auto stored = upsert_users(session.cache, std::span<const User>(&user, 1)); !stored)
    log::warn("worker", "свой пользователь не сохранён в кэше: {}", format_cache_error(stored.error()));
  session.own_user = user;
  state.post(ev::OwnUserUpdated{std::move(user), state.session_stamp->uuid});
}

// Runs the sign-in in order: link, redirect, code exchange, token save, session start. A failed
// step ends in a SignedOut event with its reason, and SignedIn follows only once the session is
// installed.
void handle_login(WorkerState& state) {
  auto signed_out = [&](std::string notice) { state.post(ev::SignedOut{std::move(notice), std::nullopt}); };

  auto pending = prepare_login(state.oauth_config, kLoginWait, *state.seams.login_clock);
  if (!pending) return signed_out(format_oauth_error(pending.error()));
  // Posted before the browser is opened, so the link is available even if no browser appears.
  state.post(ev::LoginLinkReady{pending->authorize_url});
  if (state.seams.open_browser)
    state.seams.open_browser(pending->authorize_url);
  else
    start_login_browser(pending->authorize_url, system_url_opener());

  auto code = await_login_redirect(std::move(*pending), *state.seams.login_clock);
  if (!code) return signed_out(format_oauth_error(code.error()));
  // Uses the worker's own transport, since the session's client is created later and needs these
  // tokens.
  auto tokens = exchange_code(state.oauth_config, *state.transport, *code,
                              TokenEndpoint{state.seams.portal.token_endpoint, state.seams.clock});
  if (!tokens) return signed_out(format_oauth_error(tokens.error()));
  if (auto saved = save_tokens(state.token_store, *tokens, state.seams.portal.store_backends); !saved)
    return signed_out(format_oauth_error(saved.error()));

  if (auto started = bootstrap_session(state, std::move(*tokens)); !started) {
    // The tokens were saved above, so a failed start has to remove them or the next start would
    // find them.
    clear_stored_tokens(state);
    // kLoginRequiredFailure is a marker, not text for the user, so it is swapped for a readable
    // message. Other errors are shown as they are.
    return signed_out(started.error() == kLoginRequiredFailure ? std::string(kLoginCheckFailedText)
                                                               : started.error());
  }
  // Reset before the sync below, so times left by an earlier session do not carry over to this
  // one.
  state.timers.chat_list = 0;
  state.timers.new_messages = 0;
  state.timers.window = 0;
  state.timers.readers = 0;
  state.post(ev::SignedIn{state.session->own_user, state.session->cache_notice});
  run_periodic_sync(state);
}

void handle_logout(WorkerState& state) {
  std::optional<std::pair<std::string, std::int64_t>> account;
  // Copied before drop_session destroys the session. Without a session there is no account to
  // delete a cache for, but the stored tokens are still cleared.
  if (state.session) account.emplace(state.session->oauth_config.portal, state.session->own_user.id);
  stop_dialog_media(state);
  // Destroys the session, and the open cache database it owns, before delete_account_cache removes
  // that cache.
  drop_session(state);

  std::optional<std::string> notice;
  if (auto cleared = clear_tokens(state.token_store, state.seams.portal.store_backends); !cleared) {
    log::warn("worker", "не удалось удалить сохранённую сессию: {}", format_oauth_error(cleared.error()));
    notice = std::string(kClearSessionFailedText);
  }
  if (account) {
    if (auto removed = delete_account_cache(state.data_dir, account->first, account->second); !removed)
      log::warn("worker", "не удалось удалить кэш аккаунта: {}", format_cache_error(removed.error()));
  }
  state.post(ev::SignedOut{std::move(notice), std::nullopt});
}

// `context` goes to the log only; the user gets a fixed text.
void expire_session(WorkerState& state, std::string_view context) {
  log::warn("worker", "{}: требуется вход", context);
  stop_dialog_media(state);
  drop_session(state);
  clear_stored_tokens(state);
  state.post(ev::SessionExpired{std::string(kSessionExpiredText)});
}

// Signing in again as user 7 makes a new UUID, so a command built in the earlier session fails
// here although its user id still matches. session_user_matches would accept it.
bool session_stamp_matches(const WorkerState& state, std::string_view session_uuid, std::int64_t user_id) {
  return state.session && state.session_stamp && user_id == state.session_stamp->user_id &&
         user_id == state.session->own_user.id && session_uuid == state.session_stamp->uuid;
}

// The lower bound rejects id 0 even when the session's own user is a placeholder with id 0.
bool session_user_matches(const WorkerState& state, std::int64_t user_id) {
  return state.session && user_id >= 1 && user_id == state.session->own_user.id;
}

}  // namespace qov
