/*
 * Runs the worker: one named thread that owns a WorkerState and takes commands from a channel. The
 * thread first builds the state, starts the media helpers and downloads, and tries the stored
 * session. Then it loops, and after each command or idle wait it runs a synchronisation round,
 * with image previews made one at a time when nothing else waits. Results leave through the shared
 * event sink. When the loop ends, data not yet saved is handled before the state is released.
 */
#include "worker/worker_thread.hpp"

#include "auth/token_store.hpp"
#include "transport/abandon.hpp"
#include "util/log.hpp"
#include "util/thread.hpp"
#include "worker/dispatch.hpp"
#include "worker/download_thread.hpp"
#include "worker/downloads.hpp"
#include "worker/enter_dialog.hpp"
#include "worker/files.hpp"
#include "worker/periodic_sync.hpp"
#include "worker/session.hpp"
#include "worker/unsaved_round.hpp"

namespace qov {

WorkerState make_worker_state(WorkerConfig& config) {
  WorkerState state;
  state.oauth_config = config.oauth_config;
  state.data_dir = config.data_dir;
  // A store given in the config wins; otherwise one is chosen from the OAuth settings.
  state.token_store = config.token_store ? *config.token_store : choose_token_store(config.oauth_config);
  state.open_dialog = config.open_dialog;
  state.generation = config.generation;
  state.ui_events = config.ui_events;
  state.lock_mode = config.lock_mode;
  state.seams = config.seams;
  state.threads = config.threads;
  state.command_waiting = config.command_waiting;
  // state.clock() dereferences seams.clock, so the seams must be copied before this line.
  state.transport = std::make_unique<HttpTransport>(true, state.seams.http, state.clock());
  // Counts the full resync interval from the start; the other timers stay 0 and are due at once.
  state.timers.full_resync = state.now_mono_ms();
  return state;
}

WorkerState start_worker_state(WorkerConfig config) {
  // Read before the slow start steps, so enter_dialog gets the generation current at spawn and not
  // one raised meanwhile.
  const std::uint64_t spawn_generation = config.generation.current();
  WorkerState state = make_worker_state(config);
  // The callbacks hold their own shared pointer to the sink, not a reference to the local state.
  auto sink = state.ui_events;
  if (state.threads.start_voice)
    state.voice_player =
        state.threads.start_voice(state.data_dir, state.oauth_config.portal,
                                  [sink](PlaybackEvent e) { post_worker_event(sink, std::move(e)); });
  if (state.threads.start_recorder)
    state.recorder = state.threads.start_recorder(
        state.data_dir, [sink](RecordingEvent e) { post_worker_event(sink, std::move(e)); }, kRecordingMaxMs,
        kRecordingMaxBytes);
  state.downloads = start_file_downloads(state.seams.http, sink, downloads_dir(system_env(), state.data_dir));

  // A refused login clears the stored tokens and posts SignedOut without a reason. Other failures
  // leave the tokens alone here and post the reason.
  if (config.stored_tokens) {
    auto started = bootstrap_session(state, std::move(*config.stored_tokens));
    if (started) {
      if (state.open_dialog)
        enter_dialog(state, *state.open_dialog, spawn_generation);
      else
        run_periodic_sync(state);
    } else if (started.error() == kLoginRequiredFailure) {
      (void)clear_tokens(state.token_store, state.seams.portal.store_backends);
      state.post(ev::SignedOut{std::nullopt, std::nullopt});
    } else {
      state.post(ev::SignedOut{started.error(), std::nullopt});
    }
  }
  return state;
}

void worker_thread_main(Receiver<WorkerCommand> commands, WorkerConfig config) {
  // Captures the receiver by reference, so the state that keeps this function must die before it;
  // the inner block ensures that.
  config.command_waiting = [&commands] { return commands.has_waiting(); };
  {
    WorkerState state = start_worker_state(std::move(config));
    for (;;) {
      const auto now = state.clock().monotonic();
      // Adding the idle wait to a time this close to the maximum would overflow, so the loop then
      // blocks until a command or closure.
      const bool overflow = now > std::chrono::steady_clock::time_point::max() - kWorkerIdleWait;
      // Previews wait for the portal to be reachable again; the offline retry round brings it back.
      const bool previews_due = !state.queued_previews.empty() && !state.unreachable;
      RecvResult<WorkerCommand> got;
      if (previews_due) {
        // Previews wait for every command and round step due; then one is made, and the loop looks again.
        got = commands.recv_timeout(std::chrono::milliseconds(0));
      } else if (overflow) {
        auto value = commands.recv();
        got = value ? RecvResult<WorkerCommand>{RecvStatus::Value, std::move(value)}
                    : RecvResult<WorkerCommand>{RecvStatus::Closed, std::nullopt};
      } else {
        // The channel waits on the real steady clock; the state's clock only decides the timers.
        got = commands.recv_timeout(kWorkerIdleWait);
      }
      if (got.status == RecvStatus::Closed) break;
      if (got.status == RecvStatus::Timeout) {
        // The round may itself find the portal unreachable, hence the second check before a
        // preview is made.
        run_periodic_sync(state);
        if (previews_due && !state.unreachable) {
          AbandonWhen gives_way(state.command_waiting);
          run_queued_preview(state);
        }
        continue;
      }
      // A false result ends the loop without another round, but the save after the loop still
      // runs.
      if (!dispatch_worker_command(state, std::move(*got.value))) break;
      run_periodic_sync(state);
    }
    save_unsaved_at_exit(state);
    log::debug("worker", "поток worker завершается");
  }
  // The state (media threads, notifier, cache, portal client) is released before the receiver.
}

WorkerHandle spawn_worker(WorkerConfig config) {
  auto [tx, rx] = make_channel<WorkerCommand>();
  if (!config.token_store) config.token_store = choose_token_store(config.oauth_config);
  std::thread thread = spawn_named(
      "qov-worker",
      [rx = std::make_shared<Receiver<WorkerCommand>>(std::move(rx)),
       config = std::make_shared<WorkerConfig>(std::move(config))]() mutable {
        worker_thread_main(std::move(*rx), std::move(*config));
      },
      "spawn qov-worker");
  // The thread must be joined or detached before the handle is destroyed, or std::thread
  // terminates the process.
  return WorkerHandle{std::move(tx), std::move(thread)};
}

}  // namespace qov
