#include "worker/files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "api/message_methods.hpp"
#include "config/file_io.hpp"
#include "transport/download.hpp"
#include "worker/attachment_file.hpp"
#include "worker/downloads.hpp"
#include "worker/image_preview.hpp"
#include "worker/periodic_sync.hpp"

namespace qov {

namespace {

inline constexpr std::uint64_t kDownloadBodyLimit = 10'485'760;
inline constexpr std::uint32_t kDownloadRedirects = 3;

bool upload_accepted(const WorkerState& state, const cmd::UploadFiles& c) {
  return !state.lock_mode && !state.read_only && state.open_dialog && *state.open_dialog == c.dialog_id &&
         state.generation.is_current(state.open_generation) && state.open_generation == c.generation &&
         c.session_user_id > 0 && state.session && state.session->own_user.id == c.session_user_id;
}

std::string download_failure_text(const DownloadError& error) {
  switch (error.kind) {
    case DownloadError::Kind::HttpStatus:
      return fmt::format("HTTP {} при скачивании", error.status);
    case DownloadError::Kind::TooLarge:
    case DownloadError::Kind::BodyRead:
      return fmt::format("не удалось прочитать тело ответа: {}", format_download_error(error));
    case DownloadError::Kind::Network:
      return format_download_error(error);
    default:
      return fmt::format("сетевая ошибка: {}", format_download_error(error));
  }
}

// The file's bytes through the checked download: https, the portal's own or trusted hosts, every
// redirect hop checked.
std::expected<std::string, std::string> fetch_file(WorkerState& state, std::int64_t file_id) {
  if (!state.session) return std::unexpected(std::string(kSignInRequiredText));
  auto link = get_file_download_url(*state.session->client, file_id);
  if (!link) return std::unexpected(format_api_error(link.error()));
  HttpTransport transport(false, state.seams.http);
  DownloadPolicy policy;
  policy.is_trusted = [portal = state.session->oauth_config.portal](const Url& candidate) {
    return is_trusted_download_host(candidate, portal);
  };
  policy.body_limit = kDownloadBodyLimit;
  policy.redirect_limit = kDownloadRedirects;
  auto reply = download_checked(transport, *link, policy);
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
  if (state.queued_previews.empty()) return false;
  const std::int64_t file_id = state.queued_previews.front();
  state.queued_previews.pop_front();
  auto body = fetch_file(state, file_id);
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
    state.queued_previews.push_back(c.file_id);
    return;
  }
  auto body = fetch_file(state, c.file_id);
  if (!body) {
    state.post(ev::DownloadResult{std::nullopt, std::move(body.error()), c.file_id, false});
    return;
  }
  const std::filesystem::path folder = downloads_dir(system_env(), state.data_dir);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows in the write below
  auto saved = save_download(folder, safe_file_name(c.file_name), *body);
  if (!saved) {
    state.post(ev::DownloadResult{std::nullopt, std::move(saved.error()), c.file_id, false});
    return;
  }
  state.post(ev::DownloadResult{path_to_utf8(*saved), std::nullopt, c.file_id, true});
}

}  // namespace qov
