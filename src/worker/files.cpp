#include "worker/files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "api/message_methods.hpp"
#include "config/file_io.hpp"
#include "transport/abandon.hpp"
#include "transport/download.hpp"
#include "worker/attachment_file.hpp"
#include "worker/downloads.hpp"
#include "worker/image_preview.hpp"
#include "worker/periodic_sync.hpp"

namespace qov {

namespace {

inline constexpr std::uint64_t kDownloadBodyLimit = 10'485'760;  // bodies held in memory (previews)
// Saved files stream to disk; every file the client itself can upload can be saved again.
inline constexpr std::uint64_t kSavedFileLimit = kMaxAttachmentBytes;
inline constexpr std::uint32_t kDownloadRedirects = 3;

bool upload_accepted(const WorkerState& state, const cmd::UploadFiles& c) {
  return !state.lock_mode && !state.read_only && state.open_dialog && *state.open_dialog == c.dialog_id &&
         state.generation.is_current(state.open_generation) && state.open_generation == c.generation &&
         c.session_user_id > 0 && state.session && state.session->own_user.id == c.session_user_id;
}

// The cause the transport reports stays in the text ("сетевая ошибка: нет данных от сервера 20 с").
std::string download_failure_text(const DownloadError& error) {
  switch (error.kind) {
    case DownloadError::Kind::HttpStatus:
      return fmt::format("HTTP {} при скачивании", error.status);
    case DownloadError::Kind::TooLarge:
      return fmt::format("файл больше {} МБ", error.limit / 1'048'576);
    case DownloadError::Kind::BodyRead:
      return error.cause.empty() ? std::string("не удалось прочитать тело ответа")
                                 : fmt::format("не удалось прочитать тело ответа: {}", error.cause);
    case DownloadError::Kind::Network:
    case DownloadError::Kind::Write:
      return format_download_error(error);
    default:
      return fmt::format("сетевая ошибка: {}", format_download_error(error));
  }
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
  auto reply = download_checked(transport, *link, file_policy(state, kDownloadBodyLimit));
  if (!reply) return std::unexpected(download_failure_text(reply.error()));
  return std::move(reply->body);
}

// "Скачать": the body goes straight into the new file in the downloads folder, never whole into
// memory; a failed download leaves no part-written file.
std::expected<std::filesystem::path, std::string> save_file(WorkerState& state, const cmd::DownloadFile& c) {
  if (!state.session) return std::unexpected(std::string(kSignInRequiredText));
  auto link = get_file_download_url(*state.session->client, c.file_id);
  if (!link) return std::unexpected(format_api_error(link.error()));
  const std::filesystem::path folder = downloads_dir(system_env(), state.data_dir);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows in the create below
  HttpTransport transport(false, state.seams.http);
  const DownloadPolicy policy = file_policy(state, kSavedFileLimit);
  return save_download_streamed(
      folder, safe_file_name(c.file_name), [&](NewFile& file) -> std::expected<void, std::string> {
        auto got = download_to_file(transport, *link, policy,
                                    [&](std::string_view chunk) { return file.write(chunk); });
        if (!got) return std::unexpected(download_failure_text(got.error()));
        return {};
      });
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
  if (!body && abandon_requested()) {
    // Gave way to a command: made again when no command waits.
    state.queued_previews.push_front(file_id);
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
    state.queued_previews.push_back(c.file_id);
    return;
  }
  auto saved = save_file(state, c);
  if (!saved) {
    state.post(ev::DownloadResult{std::nullopt, std::move(saved.error()), c.file_id, false});
    return;
  }
  state.post(ev::DownloadResult{path_to_utf8(*saved), std::nullopt, c.file_id, true});
}

}  // namespace qov
