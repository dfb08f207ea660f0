/*
 * Runs the worker's state machine step by step on the test's own thread, against the fake portal,
 * fake media and a clock the test controls. A test prepares portal replies, starts a state, feeds
 * it commands and then inspects events, logs, cache or stored tokens. A state must be started
 * before anything is dispatched or synced. Sign-in is completed by a simulated browser that calls
 * the redirect address. The free functions at the end build the JSON bodies for the portal's
 * replies.
 */
#include "support/worker_harness.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/token_store.hpp"
#include "util/text_time.hpp"
#include "worker/dispatch.hpp"
#include "worker/periodic_sync.hpp"
#include "worker/unsaved_round.hpp"
#include "worker/worker_thread.hpp"

namespace qov::test {

namespace {

// Finds a key only directly after "?" or "&", so "state" does not match inside "xstate=". For
// "/a?client_id=q&state=s1" the first comparison fails, the search moves on to the "&", and "s1"
// is returned. The value is not percent-decoded, so the simulated browser can put it back into a
// URL unchanged. A missing key gives an empty string.
std::string query_value(std::string_view url, std::string_view key) {
  const std::string needle = std::string(key) + "=";
  auto at = url.find("?");
  while (at != std::string_view::npos) {
    const auto start = at + 1;
    if (url.substr(start, needle.size()) == needle) {
      const auto end = url.find('&', start);
      return std::string(url.substr(start + needle.size(), end == std::string_view::npos
                                                               ? std::string_view::npos
                                                               : end - start - needle.size()));
    }
    at = url.find('&', start);
  }
  return {};
}

std::string rfc3339(std::int64_t ms) {
  return format_utc_timestamp(ms);
}

}  // namespace

// The key file lies inside dir, so dir has to be constructed before cipher.
WorkerHarness::WorkerHarness() : cipher(dir / "session.key") {
  backends.cipher = &cipher;
  backends.uuid = [] { return uuid_v4(); };
  oauth.portal = portal.base_url();
  oauth.client_id = "test.client";
  oauth.client_secret = "test-secret";
  oauth.redirect_uri = "http://127.0.0.1:" + std::to_string(callback_port_.port()) + "/auth/callback";
  // Built last because both the portal address and its host key come from oauth.portal, set above.
  store = TokenStore{oauth.portal, portal_host_key(oauth.portal), dir / "accounts" / "tokens.dpapi"};
}

WorkerHarness::~WorkerHarness() {
  // The state goes first, since its open_browser hook points back to this object and can add
  // threads. The threads are then joined, as destroying a joinable std::thread ends the process.
  state_.reset();
  for (auto& t : browsers_)
    if (t.joinable()) t.join();
}

// The time limit is 3600 seconds ahead on the harness's clock, so it follows the test's time and
// not the real one.
TokenSet WorkerHarness::tokens(std::int64_t user_id) const {
  return TokenSet{oauth.portal, user_id, "test-access", "test-refresh",     clock.now_unix_secs() + 3600,
                  "",           "1",     "im",          clock.now_unix_ms()};
}

WorkerConfig WorkerHarness::config(std::optional<TokenSet> stored, std::optional<std::string> open_dialog,
                                   bool lock_mode) {
  WorkerConfig c;
  c.oauth_config = oauth;
  c.data_dir = dir.path() / "data";
  c.stored_tokens = std::move(stored);
  c.open_dialog = std::move(open_dialog);
  c.lock_mode = lock_mode;
  c.ui_events = sink;
  c.generation = generation;
  c.threads = fake_worker_threads(media, notes);
  c.token_store = store;
  c.seams.clock = &clock;
  c.seams.portal = PortalSeams{&clock, portal.token_url(), backends};
  c.seams.http = HttpAgentOptions{portal.ca_file()};
  c.seams.paced = false;
  // Holds the queue by shared pointer and not through this, so the check stays valid on its own.
  c.command_waiting = [queued = queued_] { return !queued->empty(); };
  c.seams.open_browser = [this](std::string url) {
    // Without a code from browser_returns the browser does nothing, and the sign-in gets no
    // callback.
    if (!browser_code_) return;
    const std::string state = query_value(url, "state");
    const std::string code = *browser_code_;
    const std::string redirect = oauth.redirect_uri;
    // The request runs on its own thread, so the hook returns at once. The strings are copied in,
    // as the locals are gone by then.
    browsers_.emplace_back([redirect, state, code] {
      // The scheme has a colon too, hence the search from the end. For a redirect ending in
      // ":5000/auth/callback" this gives port 5000 and the path "/auth/callback".
      const auto port_at = redirect.rfind(':');
      const auto path_at = redirect.find('/', port_at);
      const int port = std::stoi(redirect.substr(port_at + 1, path_at - port_at - 1));
      httplib::Client client("127.0.0.1", port);
      client.set_connection_timeout(5);
      (void)client.Get(redirect.substr(path_at) + "?code=" + code + "&state=" + state);
    });
  };
  return c;
}

WorkerState& WorkerHarness::start(std::optional<TokenSet> stored, std::optional<std::string> open_dialog,
                                  bool lock_mode) {
  // On a second start the new state is made before the old one is destroyed, and the old one's
  // unsaved work is not saved. Call stop() first to act out an orderly restart.
  state_.emplace(start_worker_state(config(std::move(stored), std::move(open_dialog), lock_mode)));
  return *state_;
}

WorkerState& WorkerHarness::start_with(WorkerConfig c) {
  state_.emplace(start_worker_state(std::move(c)));
  return *state_;
}

// Saves unsaved work and then drops the state, as an orderly exit would; the destructor drops it
// without saving. Does nothing if no state was started.
void WorkerHarness::stop() {
  if (state_) save_unsaved_at_exit(*state_);
  state_.reset();
}

// One turn of the worker: the command, then the periodic sync, which is skipped when the command
// says to end. Returns false in that case.
bool WorkerHarness::dispatch(WorkerCommand command) {
  const bool go_on = dispatch_worker_command(*state_, std::move(command));
  if (go_on) run_periodic_sync(*state_);
  return go_on;
}

// Leaves out the sync, so a test can look at the state between the two steps.
bool WorkerHarness::dispatch_only(WorkerCommand command) {
  return dispatch_worker_command(*state_, std::move(command));
}

void WorkerHarness::sync() {
  run_periodic_sync(*state_);
}

// Only stores the command, but from now on command_waiting reports true to the worker.
void WorkerHarness::queue(WorkerCommand command) {
  queued_->push_back(std::move(command));
}

void WorkerHarness::serve_queue() {
  while (!queued_->empty()) {
    WorkerCommand next = std::move(queued_->front());
    // Removed before it runs, so command_waiting tells the running command only about those behind
    // it. Commands queued meanwhile are served by the same loop; after a false result the rest
    // stay queued.
    queued_->pop_front();
    if (!dispatch(std::move(next))) break;
  }
}

SessionStamp WorkerHarness::stamp() const {
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. The
  // next line then falls back to an empty stamp instead of dereferencing nothing.
  EXPECT_TRUE(state_ && state_->session_stamp) << "no signed-in session";
  return state_ && state_->session_stamp ? *state_->session_stamp : SessionStamp{};
}

// Needs a started state with a session; neither is checked here.
CacheDb& WorkerHarness::cache() {
  return state_->session->cache;
}

// Must use the same data folder as config(), or the path would not be the worker's file.
std::filesystem::path WorkerHarness::cache_file(std::int64_t user_id) const {
  return cache_path(dir.path() / "data", oauth.portal, user_id);
}

void WorkerHarness::store_tokens(const TokenSet& set) {
  // On failure this returns from store_tokens only; the calling test goes on, marked as failed.
  ASSERT_TRUE(save_tokens(store, set, backends).has_value());
}

bool WorkerHarness::tokens_stored() const {
  auto loaded = load_tokens(store, backends);
  // The outer value tells whether loading worked, the inner one whether there were tokens; both
  // must hold.
  return loaded && loaded->has_value();
}

void WorkerHarness::script_user(std::int64_t id, std::string_view name) {
  portal.script("im.user.get", ScriptedReply::result(user_json(id, name)));
}

// Both replies are needed: the method says the token has expired, and the refresh that could
// recover from it is refused as well. They are standing replies, so they hold until replaced.
void WorkerHarness::refuse_session(std::string method) {
  portal.set_method_reply(std::move(method), ScriptedReply::error("EXPIRED_TOKEN", "expired", 401));
  portal.set_token_reply("refresh_token", ScriptedReply::json(400, R"({"error":"invalid_grant"})"));
}

// Gives the listed methods standing, empty answers, so background syncs find nothing new. One-time
// scripts for the same methods are still served first.
void WorkerHarness::quiet_portal() {
  portal.set_method_reply("im.recent.list", ScriptedReply::result(recent_list_json({})));
  portal.set_method_reply("im.recent.get", ScriptedReply::result(recent_get_json({})));
  portal.set_method_reply("im.v2.Chat.Message.tail", ScriptedReply::result(message_page_json({})));
  portal.set_method_reply("im.dialog.messages.get", ScriptedReply::result(message_page_json({})));
  portal.set_method_reply("im.dialog.read", ScriptedReply::result(R"({"counter":0})"));
  portal.set_method_reply("im.v2.Folder.list", ScriptedReply::result(R"({"folders":[]})"));
  portal.set_method_reply("im.counters.get", ScriptedReply::result("{}"));
}

void WorkerHarness::script_team_chat() {
  script_user();
  // Served once: the first list request shows the chat, and later ones get the empty list from
  // quiet_portal.
  portal.script("im.recent.list", ScriptedReply::result(recent_list_json({{"chat5", "Команда", 5}})));
  quiet_portal();
  portal.set_method_reply("im.dialog.get",
                          ScriptedReply::result(dialog_info_json("chat5", 5, "chat", "Команда")));
}

// Runs hook inside the portal's handler on the first call, before the reply goes out, so a test
// can change things while the worker is still waiting. Later calls get `after`, or the same reply
// again if none is given.
void WorkerHarness::on_call(std::string method, std::function<void()> hook, ScriptedReply reply,
                            std::optional<ScriptedReply> after) {
  // Shared because the handler must be copyable and an atomic is not; all copies then agree on
  // whether the hook has run.
  auto fired = std::make_shared<std::atomic<bool>>(false);
  // Copied before reply is moved into the handler below.
  ScriptedReply later = after ? *after : reply;
  portal.route("*", "/rest/" + method + ".json",
               [hook = std::move(hook), reply = std::move(reply), later = std::move(later),
                fired](const RecordedRequest&) {
                 if (fired->exchange(true)) return later;
                 hook();
                 return reply;
               });
}

void WorkerHarness::browser_returns(std::string code) {
  browser_code_ = std::move(code);
}

std::string user_json(std::int64_t id, std::string_view name) {
  return nlohmann::json{
      {"id", id}, {"name", name}, {"avatar", ""}, {"color", "#00aaff"}, {"work_position", ""}}
      .dump();
}

namespace {
nlohmann::json message_object(const MessageSpec& m) {
  nlohmann::json j{{"id", m.id},
                   {"author_id", m.author_id},
                   {"text", m.text},
                   {"date", rfc3339(m.date_ms)},
                   {"unread", m.unread}};
  // A chat_id of 0 means none, and the key is left out.
  if (m.chat_id) j["chat_id"] = m.chat_id;
  return j;
}
}  // namespace

std::string message_json(const MessageSpec& m) {
  return message_object(m).dump();
}

std::string message_page_json(const std::vector<MessageSpec>& messages, const std::vector<std::string>& users,
                              bool has_next) {
  // Started as an array so that no messages gives [] and not null.
  nlohmann::json list = nlohmann::json::array();
  for (const MessageSpec& m : messages) list.push_back(message_object(m));
  nlohmann::json people = nlohmann::json::array();
  // Each user is a JSON text such as user_json returns; parsing embeds it as an object and not as
  // a quoted string.
  for (const std::string& u : users) people.push_back(nlohmann::json::parse(u));
  return nlohmann::json{{"messages", list}, {"users", people}, {"hasNextPage", has_next}}.dump();
}

namespace {
nlohmann::json recent_object(const RecentSpec& c) {
  nlohmann::json j{{"id", c.dialog_id},
                   {"type", c.type},
                   {"title", c.title},
                   {"counter", c.counter},
                   {"date_last_activity", rfc3339(c.date_ms)}};
  if (c.chat_id) j["chat_id"] = c.chat_id;
  // The chat's last message has the same shape as in a message page, and is absent when not set.
  if (c.last_message) j["message"] = message_object(*c.last_message);
  return j;
}
}  // namespace

std::string recent_item_json(const RecentSpec& chat) {
  return recent_object(chat).dump();
}

std::string recent_list_json(const std::vector<RecentSpec>& chats) {
  nlohmann::json items = nlohmann::json::array();
  for (const RecentSpec& c : chats) items.push_back(recent_object(c));
  // hasMore is fixed to false, so the whole list counts as one page.
  return nlohmann::json{{"items", items}, {"hasMore", false}}.dump();
}

// Unlike recent_list_json, the result is the bare array with no object around it.
std::string recent_get_json(const std::vector<RecentSpec>& chats) {
  nlohmann::json items = nlohmann::json::array();
  for (const RecentSpec& c : chats) items.push_back(recent_object(c));
  return items.dump();
}

std::string dialog_info_json(std::string_view dialog_id, std::int64_t chat_id, std::string_view type,
                             std::string_view title, std::uint32_t counter,
                             const std::vector<ReaderSpec>& readers) {
  nlohmann::json list = nlohmann::json::array();
  for (const ReaderSpec& r : readers)
    list.push_back({{"user_id", r.user_id}, {"user_name", r.name}, {"message_id", r.message_id}});
  nlohmann::json j{
      {"dialog_id", dialog_id}, {"type", type}, {"name", title}, {"counter", counter}, {"readed_list", list}};
  // As with messages and chats, 0 leaves the id out.
  if (chat_id) j["id"] = chat_id;
  return j.dump();
}

}  // namespace qov::test
