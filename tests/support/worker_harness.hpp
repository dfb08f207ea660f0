#pragma once
// The worker driven step by step on the test's thread, against the fake portal, with a real cache
// file in a temp folder, a manual clock and fakes for the media threads and the notifier.
//
//   WorkerHarness h;                                   // nothing started yet
//   h.portal.script("im.user.get", ScriptedReply::result(user_json(7, "Анна")));
//   h.quiet_portal();                                  // sticky "nothing new" replies for the rounds
//   h.start(h.tokens());                               // thread start with a stored session
//   auto events = h.events();                          // drains what was posted so far
//   h.dispatch(cmd::EnterDialog{"chat5", h.generation.bump()});   // the command, then a round
//   h.advance(std::chrono::seconds(10)); h.sync();     // time moves only when told to
//
// `state()` is the worker's WorkerState: tests read its session, timers and cache. `on_call` runs a
// hook inside a portal call (on the server thread, while the worker waits for the reply), for
// example to bump the dialog generation mid-fetch. `browser_returns` makes the sign-in's browser
// come back to the loopback redirect with a code; `refuse_session(method)` makes a call end in
// ApiError::LoginRequired. `start_with(c)` starts from a `config()` the test changed (for example
// another login clock). A few tests start the real thread instead with `spawn_worker(h.config(...))`.
//
// Good to know: the session is stored in a sealed file under `dir` (`tokens_stored`); the media
// threads and the notifier are the fakes of worker_fakes.hpp with their logs in `media` and
// `notes`; portal retries sleep on the manual clock, so a dropped reply moves time on by about a
// second; the portal clients are unpaced.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth/session_cipher.hpp"
#include "support/fake_portal.hpp"
#include "support/loopback_port.hpp"
#include "support/temp_dir.hpp"
#include "support/worker_fakes.hpp"
#include "util/clock.hpp"
#include "util/dialog_generation.hpp"
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov::test {

class WorkerHarness {
 public:
  static constexpr std::int64_t kUserId = 7;
  static constexpr std::int64_t kStartMs = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

  WorkerHarness();
  ~WorkerHarness();
  WorkerHarness(const WorkerHarness&) = delete;
  WorkerHarness& operator=(const WorkerHarness&) = delete;

  // Tokens of a finished sign-in for `user_id`, valid for an hour.
  TokenSet tokens(std::int64_t user_id = kUserId) const;
  WorkerConfig config(std::optional<TokenSet> stored = std::nullopt,
                      std::optional<std::string> open_dialog = std::nullopt, bool lock_mode = false);

  // The start of the worker thread (media threads, stored session) without its loop.
  WorkerState& start(std::optional<TokenSet> stored = std::nullopt,
                     std::optional<std::string> open_dialog = std::nullopt, bool lock_mode = false);
  // The same with a configuration the test adjusted (from `config()`).
  WorkerState& start_with(WorkerConfig config);
  WorkerState& state() { return *state_; }
  // The worker ends as at the client's exit (its last save included); `start` begins it again on the
  // same data folder.
  void stop();
  bool started() const { return state_.has_value(); }
  // One turn of the loop: the command, then a round unless it was Shutdown. Returns the arm's result.
  bool dispatch(WorkerCommand command);
  // The command alone, without the round that follows it in the loop.
  bool dispatch_only(WorkerCommand command);
  void sync();
  // A command the GUI queued while the worker is busy: rounds give way to it (no step starts, a call
  // in flight ends); `serve_queue` hands the queue to the loop, one command and its round each.
  void queue(WorkerCommand command);
  void serve_queue();
  std::size_t queued() const { return queued_->size(); }
  void advance(std::chrono::milliseconds by) { clock.advance(by); }
  std::vector<WorkerEvent> events() { return sink->drain(); }

  // The signed-in session's stamp; the test fails when there is none.
  SessionStamp stamp() const;
  CacheDb& cache();
  std::filesystem::path cache_file(std::int64_t user_id = kUserId) const;

  // The stored session as the token store keeps it.
  void store_tokens(const TokenSet& set);
  bool tokens_stored() const;

  // "im.user.get" answers with that user.
  void script_user(std::int64_t id = kUserId, std::string_view name = "Анна Петрова");
  // The portal refuses the session: `method` answers with a rejected token and the refresh is
  // refused, so the call ends in ApiError::LoginRequired.
  void refuse_session(std::string method);
  // Sticky replies with nothing new for the chat list and the open dialog's steps.
  void quiet_portal();
  // The user, a chat list with the group "Команда" (dialog "chat5", chat 5) and its dialog information;
  // everything else quiet.
  void script_team_chat();
  // The next call of `method` runs `hook` first, then gets `reply`; later calls get `after`, or
  // `reply` again. The route hides the method's scripts from then on.
  void on_call(std::string method, std::function<void()> hook, ScriptedReply reply,
               std::optional<ScriptedReply> after = std::nullopt);
  // The sign-in's browser follows the authorize URL back to the loopback listener with `code`.
  void browser_returns(std::string code);

  FakePortal portal;
  TempDir dir{"qov-worker"};
  ManualClock clock{kStartMs};
  SecretboxSessionCipher cipher;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<MediaLog> media = std::make_shared<MediaLog>();
  std::shared_ptr<NotificationLog> notes = std::make_shared<NotificationLog>();
  DialogGeneration generation;
  OAuthConfig oauth;
  TokenStore store;
  TokenStoreBackends backends;

 private:
  ReservedLoopbackPort callback_port_;  // the sign-in's redirect listener binds it
  std::optional<WorkerState> state_;
  std::shared_ptr<std::deque<WorkerCommand>> queued_ = std::make_shared<std::deque<WorkerCommand>>();
  std::optional<std::string> browser_code_;
  std::vector<std::thread> browsers_;
};

// ---- portal replies ----
// Dates are Unix milliseconds, written as RFC 3339 seconds.
std::string user_json(std::int64_t id, std::string_view name);
struct MessageSpec {
  MessageSpec() = default;
  MessageSpec(std::int64_t id, std::int64_t author_id, std::string text,
              std::int64_t date_ms = WorkerHarness::kStartMs, std::int64_t chat_id = 0, bool unread = false)
      : id(id),
        author_id(author_id),
        text(std::move(text)),
        date_ms(date_ms),
        chat_id(chat_id),
        unread(unread) {}
  std::int64_t id = 0;
  std::int64_t author_id = 0;
  std::string text;
  std::int64_t date_ms = WorkerHarness::kStartMs;
  std::int64_t chat_id = 0;
  bool unread = false;
};
std::string message_json(const MessageSpec& m);
// {"messages":[...],"users":[...],"hasNextPage":..} for the list, tail and legacy methods.
std::string message_page_json(const std::vector<MessageSpec>& messages,
                              const std::vector<std::string>& users = {}, bool has_next = false);
struct RecentSpec {
  RecentSpec() = default;
  RecentSpec(std::string dialog_id, std::string title, std::int64_t chat_id = 0, std::string type = "chat")
      : dialog_id(std::move(dialog_id)), title(std::move(title)), chat_id(chat_id), type(std::move(type)) {}
  std::string dialog_id;
  std::string title;
  std::int64_t chat_id = 0;
  std::string type = "chat";
  std::optional<MessageSpec> last_message;
  std::int64_t date_ms = WorkerHarness::kStartMs;
  std::uint32_t counter = 0;
};
std::string recent_item_json(const RecentSpec& chat);
// A whole "im.recent.list" page (hasMore false) and an "im.recent.get" answer.
std::string recent_list_json(const std::vector<RecentSpec>& chats);
std::string recent_get_json(const std::vector<RecentSpec>& chats);
struct ReaderSpec {
  std::int64_t user_id = 0;
  std::string name;
  std::int64_t message_id = 0;
};
std::string dialog_info_json(std::string_view dialog_id, std::int64_t chat_id, std::string_view type,
                             std::string_view title, std::uint32_t counter = 0,
                             const std::vector<ReaderSpec>& readers = {});

}  // namespace qov::test
