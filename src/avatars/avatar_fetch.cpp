#include "avatars/avatar_fetch.hpp"

#include "avatars/avatar_decode.hpp"
#include "util/url.hpp"

namespace qov {

bool is_fetchable_avatar_url(std::string_view url) {
  if (url.empty()) return false;
  auto parsed = Url::parse(url);
  if (!parsed) return false;
  return (parsed->scheme() == "http" || parsed->scheme() == "https") && parsed->host().has_value();
}

std::optional<AvatarImage> fetch_avatar(HttpTransport& transport, std::string_view url) {
  if (!is_fetchable_avatar_url(url)) return std::nullopt;
  auto reply = http_get(transport, url);
  if (!reply || reply->status < 200 || reply->status > 299 || reply->body.empty()) return std::nullopt;
  auto image = decode_avatar(reply->body);
  if (!image) return std::nullopt;
  return AvatarImage{std::string(url), std::move(image->pixels), image->width, image->height};
}

}  // namespace qov
