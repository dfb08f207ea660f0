/*
 * Passes one personal-folders request to the session's cache and posts the answer under the
 * command's own uuid and user id, which tie it to that session.
 */
#include "worker/personal_folders_op.hpp"

#include "cache/personal_folders.hpp"
#include "worker/session.hpp"

namespace qov {

void handle_personal_folders_op(WorkerState& state, const cmd::PersonalFoldersOp& c) {
  if (state.lock_mode || !session_stamp_matches(state, c.session_uuid, c.session_user_id)) return;
  state.post(
      ev::PersonalFoldersSaved{personal_folders_request(c.request, state.session->cache, state.seams.uuid),
                               c.session_uuid, c.session_user_id});
}

}  // namespace qov
