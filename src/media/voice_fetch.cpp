/*
 * Fetches an audio file into memory through the checked download and turns each failure into a
 * text for the user.
 */
#include "media/voice_fetch.hpp"

#include <fmt/format.h>

#include <string>

#include "transport/download.hpp"
#include "transport/http_transport.hpp"

namespace qov {

std::string format_audio_too_large(std::uint64_t limit_bytes) {
  // Integer division rounds down: 10,485,760 bytes gives 10, and 1,572,864 gives 1.
  return fmt::format("аудио больше {} МБ (лимит R4/R8)", limit_bytes / 1'048'576);
}

std::expected<std::string, std::string> fetch_voice_file(std::string_view portal_url,
                                                         std::string_view file_url, std::uint64_t limit,
                                                         HttpAgentOptions options) {
  HttpTransport transport(true, std::move(options));
  DownloadPolicy policy;
  // The host check captures its own copy of the string, so it does not depend on the caller's
  // view.
  std::string portal(portal_url);
  policy.is_trusted = [portal](const Url& candidate) { return is_trusted_download_host(candidate, portal); };
  policy.body_limit = limit;
  policy.redirect_limit = 3;
  auto reply = download_checked(transport, file_url, policy);
  if (!reply) {
    // Only this error names the limit; the others use the general download text.
    if (reply.error().kind == DownloadError::Kind::TooLarge)
      return std::unexpected(format_audio_too_large(limit));
    return std::unexpected(format_download_error(reply.error()));
  }
  // An empty body counts as a failure, so a successful result has at least one byte.
  if (reply->body.empty()) return std::unexpected(std::string("пустой аудиофайл"));
  return std::move(reply->body);
}

}  // namespace qov
