#include "worker/files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "api/message_methods.hpp"
#include "config/file_io.hpp"
#include "transport/abandon.hpp"
#include "transport/download.hpp"
#include "worker/attachment_file.hpp"
#include "worker/download_thread.hpp"
#include "worker/downloads.hpp"
#include "worker/image_preview.hpp"
#include "worker/periodic_sync.hpp"

namespace qov {

namespace {

inline constexpr std::uint64_t kPreviewBodyLimit = 10'485'760;  // preview bodies are held in memory
inline constexpr std::uint32_t kDownloadRedirects = 3;

bool upload_accepted(const WorkerState& state, const cmd::UploadFiles& c) {
  return !state.lock_mode && !state.read_only && state.open_dialog && *state.open_dialog == c.dialog_id &&
         state.generation.is_current(state.open_generation) && state.open_generation == c.generation &&
         c.session_user_id > 0 && state.session && state.session->own_user.id == c.session_user_id;
}

DownloadPolicy file_policy(const WorkerState& state, std::uint64_t limit) {
  DownloadPolicy policy;
  policy.is_trusted = [portal = state.session->oauth_config.portal](const Url& candidate) {
    return is_trusted_download_host(candidate, portal);
  };
  policy.body_limit = limit;
  policy.redirect_limit = kDownloadRedirects;
  return policy;
}

// The file's bytes through the checked download: https, the portal's own or trusted hosts, every
// redirect hop checked.
std::expected<std::string, std::string> fetch_file(WorkerState& state, std::int64_t file_id) {
  if (!state.session) return std::unexpected(std::string(kSignInRequiredText));
  auto link = get_file_download_url(*state.session->client, file_id);
  if (!link) return std::unexpected(format_api_error(link.error()));
  HttpTransport transport(false, state.seams.http);
  auto reply = download_checked(transport, *link, file_policy(state, kPreviewBodyLimit));
  if (!reply) return std::unexpected(download_failure_text(reply.error()));
  return std::move(reply->body);
}

}  // namespace

void handle_upload_files(WorkerState& state, const cmd::UploadFiles& c) {
  ev::UploadFinished finished{c.dialog_id, c.generation, c.session_user_id, std::nullopt, c.upload_id};
  if (!upload_accepted(state, c)) {
    finished.error = std::string(kUploadRefusedText);
    state.post(std::move(finished));
    return;
  }
  auto sent = upload_picked_file(state, c.dialog_id, c.file,
                                 UploadContext{c.dialog_id, c.generation, c.session_user_id});
  if (!sent) finished.error = std::move(sent.error());
  state.post(std::move(finished));
  if (sent) {
    // One synchronisation after the batch: each file would otherwise bring a whole round.
    const std::int64_t now = state.now_mono_ms();
    if (state.upload_sync_deadline == 0) state.upload_sync_deadline = now + kUploadSyncMaxDelayMs;
    state.upload_sync_at = std::min(now + kUploadSyncDelayMs, state.upload_sync_deadline);
  }
}

bool run_queued_preview(WorkerState& state) {
  // Another dialog's or session's previews would only delay the ones on screen: they go unmade
  // (the application asks again when their dialog opens).
  std::erase_if(state.queued_previews, [&](const QueuedPreview& p) {
    return p.dialog_id != state.open_dialog || p.session != state.session_stamp;
  });
  if (state.queued_previews.empty()) return false;
  QueuedPreview next = std::move(state.queued_previews.front());
  state.queued_previews.pop_front();
  const std::int64_t file_id = next.file_id;
  auto body = fetch_file(state, file_id);
  if (!body && abandon_requested()) {
    // Gave way to a command: made again when no command waits.
    state.queued_previews.push_front(std::move(next));
    return true;
  }
  std::optional<PreviewImage> preview;
  if (body) preview = make_image_preview(*body);
  body = std::string();  // the download goes before the preview is posted
  if (!preview) {
    state.post(ev::ImagePreviewFailed{file_id});
    return true;
  }
  state.post(ev::ImagePreviewReady{std::move(preview->pixels), file_id, preview->width, preview->height});
  return true;
}

void handle_download_file(WorkerState& state, const cmd::DownloadFile& c) {
  if (!c.save) {
    state.queued_previews.push_back(QueuedPreview{c.file_id, state.open_dialog, state.session_stamp});
    return;
  }
  auto failed = [&](std::string text) {
    state.post(ev::DownloadResult{std::nullopt, std::move(text), c.file_id, false});
  };
  if (!state.session) return failed(std::string(kSignInRequiredText));
  auto link = get_file_download_url(*state.session->client, c.file_id);
  if (!link) return failed(format_api_error(link.error()));
  // The transfer runs beside the worker; its result comes from there.
  if (!state.downloads) state.downloads = std::make_shared<FileDownloads>(state.seams.http, state.ui_events);
  state.downloads->start(FileSaveRequest{c.file_id, std::move(*link), state.session->oauth_config.portal,
                                         downloads_dir(system_env(), state.data_dir),
                                         safe_file_name(c.file_name)});
}

}  // namespace qov
