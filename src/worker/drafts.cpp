/*
 * Saves and loads unsent texts for the session a command was made for; a command stamped for
 * another session is dropped without an event.
 */
#include "worker/drafts.hpp"

#include "cache/drafts.hpp"
#include "util/log.hpp"
#include "worker/session.hpp"

namespace qov {

// The session is dereferenced right after the stamp check, so that check has to stay first.
void handle_save_draft(WorkerState& state, const cmd::SaveDraft& command) {
  if (!session_stamp_matches(state, command.session_uuid, command.session_user_id)) return;
  if (auto saved = save_draft(state.session->cache, command.dialog_id, command.text, state.now_wall_ms());
      !saved) {
    log::warn("worker", "неотправленный текст диалога {} не сохранён: {}", command.dialog_id,
              format_cache_error(saved.error()));
  }
}

void handle_load_drafts(WorkerState& state, const cmd::LoadDrafts& command) {
  if (!session_stamp_matches(state, command.session_uuid, command.session_user_id)) return;
  // Carries the stamp back to the receiver, and is posted with no drafts when reading fails.
  ev::DraftsLoaded loaded{{}, command.session_uuid, command.session_user_id};
  if (auto drafts = load_drafts(state.session->cache)) {
    loaded.drafts = std::move(*drafts);
  } else {
    log::warn("worker", "неотправленные тексты не прочитаны: {}", format_cache_error(drafts.error()));
  }
  state.post(std::move(loaded));
}

}  // namespace qov
