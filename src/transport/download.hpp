#pragma once
// The checked download for links that came out of portal replies: https only, no credentials,
// trusted hosts only, redirects followed here one hop at a time under the same checks, and a
// bounded body.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "transport/http_transport.hpp"
#include "transport/transport_error.hpp"
#include "util/url.hpp"

namespace qov {

// The service's own cloud domain: portals and their file storage live under it.
inline constexpr std::string_view trusted_cloud_domain = "telvara.cloud";

inline constexpr std::size_t kDownloadChunk = 8192;

struct DownloadPolicy {
  std::function<bool(const Url&)> is_trusted;
  std::uint64_t body_limit = 0;
  std::uint32_t redirect_limit = 0;
};

std::expected<HttpBytesReply, DownloadError> download_checked(HttpTransport& transport, std::string_view url,
                                                              const DownloadPolicy& policy);

// Takes the final reply's body chunk by chunk; the system's text when a chunk cannot be stored.
using ChunkWriter = std::function<std::expected<void, std::string>(std::string_view)>;

// The checked download with the body handed to `write` as it arrives instead of held in memory (a
// file on disk): the same URL, trust and redirect rules, the body limit counted over the bytes
// handed on, and no bound on the whole call: only the silence limit of the connection ends it. The number of
// bytes written. After a failure `write` may have had part of the body: the caller discards it.
std::expected<std::uint64_t, DownloadError> download_to_file(HttpTransport& transport, std::string_view url,
                                                             const DownloadPolicy& policy,
                                                             const ChunkWriter& write);

std::expected<void, DownloadError> check_download_url(const Url& url, const DownloadPolicy& policy);

std::expected<Url, DownloadError> resolve_redirect(const Url& current,
                                                   const std::optional<std::string>& location,
                                                   std::uint32_t followed, const DownloadPolicy& policy);

bool is_trusted_download_host(const Url& candidate, std::string_view portal_url);

// Accumulates body chunks under a byte limit; a chunk that would pass the limit is refused whole.
class LimitedBody {
 public:
  explicit LimitedBody(std::uint64_t limit) : limit_(limit) {}
  bool append(std::string_view chunk);  // false: over the limit (nothing of the chunk kept)
  std::uint64_t limit() const { return limit_; }
  std::string take() { return std::move(bytes_); }

 private:
  std::uint64_t limit_;
  std::string bytes_;
};

// A pull source of body bytes: the number read (0 at the end), or none on a read failure.
using BodyReader = std::function<std::optional<std::size_t>(std::span<char>)>;

std::expected<std::string, DownloadError> read_body_limited(const BodyReader& reader, std::uint64_t limit);

}  // namespace qov
