#pragma once
// Opening the authorize page in the user's browser. The opener is an interface so tests can stand in
// for the browser; the system one is the platform's own.
#include <expected>
#include <memory>
#include <string>

#include "auth/oauth_error.hpp"

namespace qov {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // The platform's primary way to open a URL in the default browser; yes on success.
  virtual bool shell_open_url(const std::string& url) = 0;
  // Tried when the primary way failed; yes on success.
  virtual bool open_url_fallback(const std::string& url) = 0;
};

std::shared_ptr<UrlOpener> system_url_opener();

// Checks that `url` is an authorize page address of the expected form, then opens it. A failure is
// logged as a warning and also returned, for callers that want it; the sign-in does not depend on it.
std::expected<void, OAuthError> open_login_browser(std::string url, UrlOpener& opener);

// Runs open_login_browser on a short detached thread that owns the URL and shares nothing else.
void start_login_browser(std::string url, std::shared_ptr<UrlOpener> opener);

}  // namespace qov
