/*
 * Retries the tokens and cache data that could not be saved and tells the UI when the cache stops
 * or resumes taking writes. retry_unsaved saves before it reports, so the report reflects the
 * outcome; at exit there is only the save.
 */
#include "worker/unsaved_round.hpp"

#include "util/log.hpp"
#include "worker/error_text.hpp"
#include "worker/periodic_sync.hpp"

namespace qov {

namespace {

void save_everything(WorkerSession& session) {
  if (session.client->has_unsaved_tokens()) {
    if (auto saved = save_unsaved_tokens(*session.client); !saved)
      log::debug("worker", "обновлённые токены всё ещё не сохранены: {}", format_api_error(saved.error()));
  }
  if (session.unsaved.empty()) return;
  // A full disk is not logged here, because the data stays kept and report_unsaved announces it.
  if (auto saved = save_unsaved(session); !saved && !is_disk_full(saved.error()))
    log::warn("worker", "несохранённые данные не записаны в кэш: {}", format_cache_error(saved.error()));
}

}  // namespace

void retry_unsaved(WorkerState& state) {
  if (!state.session) return;
  save_everything(*state.session);
  report_unsaved(state);
}

void report_unsaved(WorkerState& state) {
  if (!state.session) return;
  UnsavedData& kept = state.session->unsaved;
  if (!kept.empty()) {
    // The flag limits the warning and the event to the first round of a full disk.
    if (!state.cache_full) {
      log::warn("worker", "кэш не принимает записи: полученное держится в памяти до освобождения места");
      state.cache_full = true;
      state.post(ev::CacheWriteStatus{std::string(kDiskFullStatus)});
    }
    return;
  }
  if (kept.saved_again) {
    // Cleared when taken, so one recovery is reported once.
    kept.saved_again = false;
    note_cache_writes_ok(state);
  }
}

void save_unsaved_at_exit(WorkerState& state) {
  if (state.session) save_everything(*state.session);
}

}  // namespace qov
