#pragma once
// The worker thread's whole state, created and touched on that thread only.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/portal_client.hpp"
#include "api/records.hpp"
#include "auth/token_store.hpp"
#include "cache/cache_db.hpp"
#include "cache/cache_renewal.hpp"
#include "config/oauth_config.hpp"
#include "transport/http_transport.hpp"
#include "util/clock.hpp"
#include "util/dialog_generation.hpp"
#include "util/uuid.hpp"
#include "worker/event_sink.hpp"
#include "worker/media_ports.hpp"
#include "worker/member_context.hpp"
#include "worker/session_stamp.hpp"
#include "worker/unsaved_data.hpp"
#include "worker/worker_command.hpp"

namespace qov {

class FileDownloads;

// Last-run times of the periodic steps, in milliseconds of the monotonic clock, so a wall clock set
// back or forward never stalls or floods the polling. 0 means "due at the next round".
struct SyncTimers {
  std::int64_t chat_list = 0;
  std::int64_t full_resync = 0;
  std::int64_t new_messages = 0;
  std::int64_t window = 0;
  std::int64_t readers = 0;
  std::int64_t folders = 0;
  std::int64_t offline_retry = 0;  // the last round tried while the portal was unreachable
  friend bool operator==(const SyncTimers&, const SyncTimers&) = default;
};

// An image preview asked for while `dialog_id` was open in the session `session`; made only while
// both still hold.
struct QueuedPreview {
  std::int64_t file_id = 0;
  std::optional<std::string> dialog_id;
  std::optional<SessionStamp> session;
};

// The signed-in part of the worker.
struct WorkerSession {
  OAuthConfig oauth_config;
  std::unique_ptr<PortalClient> client;
  CacheDb cache;  // the account's only writing connection
  User own_user;
  bool own_user_from_portal = false;  // false: from the cache or the placeholder, asked again later
  std::optional<std::string> cache_notice = std::nullopt;  // why the session runs on a cache in memory only
  UnsavedData unsaved = {};                                // fetched while the cache could not take it
  LaterPageCheck page_check = {};  // last: it ends first, before the cache it reads is closed
};

// What tests replace; the system's by default.
struct WorkerSeams {
  const Clock* clock = &system_clock();
  // The sign-in wait polls with sleeps: a manual clock would race through its 180 s at once.
  const Clock* login_clock = &system_clock();
  UuidSource uuid = system_uuid_source();
  PortalSeams portal;     // token endpoint, token store backends, retry clock
  HttpAgentOptions http;  // trust anchors of every transport the worker builds
  bool paced = true;      // request pacing of the portal clients (250 ms)
  // Opens the authorize page; the platform's browser by default.
  std::function<void(std::string url)> open_browser;
};

struct WorkerState {
  std::optional<SessionStamp> session_stamp;
  std::unique_ptr<VoicePort> voice_player;
  std::unique_ptr<RecorderPort> recorder;
  MemberContext member_context;
  OAuthConfig oauth_config;
  std::filesystem::path data_dir;
  TokenStore token_store;
  std::optional<WorkerSession> session;
  std::optional<std::string> open_dialog;
  std::optional<std::string> selected_folder;
  std::unique_ptr<HttpTransport> transport;  // for the sign-in code exchange
  std::unique_ptr<NotificationPort> notifications;
  DialogGeneration generation;
  std::shared_ptr<WorkerEventSink> ui_events;
  std::uint64_t open_generation = 0;
  SyncTimers timers;
  std::deque<QueuedPreview> queued_previews;  // made one at a time when no command waits
  std::shared_ptr<FileDownloads> downloads;   // the saves running beside the worker
  std::uint64_t last_description_request = 0;
  bool lock_mode = false;
  bool read_only = false;
  bool window_active = true;
  bool online = false;
  // A network-class failure (no connection, no data within the limit, TLS) since the last answer:
  // only a round on the offline retry interval, or a user's command, tries the portal again.
  bool unreachable = false;
  // Rate limits: each slowed round doubles the polling intervals (up to kMaxSlowdown doublings); a
  // clean round brings them back.
  std::uint32_t slowdown = 0;
  // One synchronisation after a batch of uploads rather than one per file; 0 when none is pending.
  std::int64_t upload_sync_at = 0;
  std::int64_t upload_sync_deadline = 0;

  // The running round; it ends early when a command waits or one of its calls gave way to one.
  bool in_round = false;
  bool round_slowed = false;
  bool round_abandoned = false;
  // A command is waiting in the worker's channel (asked from inside portal calls, on this thread).
  std::function<bool()> command_waiting;
  bool cache_full = false;  // the last cache write failed for want of space

  // Not part of the state proper: how the worker reaches the outside.
  WorkerSeams seams;
  WorkerThreads threads;

  const Clock& clock() const { return *seams.clock; }
  std::int64_t now_wall_ms() const { return seams.clock->now_unix_ms(); }
  std::int64_t now_mono_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(seams.clock->monotonic().time_since_epoch())
        .count();
  }
  void post(WorkerEvent event) const { post_worker_event(ui_events, std::move(event)); }
};

// What spawn_worker needs; the thread builds its WorkerState from it.
struct WorkerConfig {
  OAuthConfig oauth_config;
  std::filesystem::path data_dir;
  std::optional<TokenSet> stored_tokens;
  std::optional<std::string> open_dialog;  // --open-dialog
  bool lock_mode = false;
  std::shared_ptr<WorkerEventSink> ui_events;
  DialogGeneration generation;
  WorkerThreads threads;
  WorkerSeams seams;
  // Built from the OAuth settings when absent.
  std::optional<TokenStore> token_store;
  // Whether a command is queued, without taking it.
  std::function<bool()> command_waiting;
};

// The state as the thread starts it, before the media threads and the stored session.
WorkerState make_worker_state(WorkerConfig& config);

}  // namespace qov
