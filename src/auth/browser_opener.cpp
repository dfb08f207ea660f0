#include "auth/browser_opener.hpp"

#include <system_error>
#include <thread>

#include "auth/login_url.hpp"
#include "util/log.hpp"

namespace qov {

std::expected<void, OAuthError> open_login_browser(std::string url, UrlOpener& opener) {
  std::expected<void, OAuthError> result;
  if (!is_fit_login_url(url)) {
    result = std::unexpected(OAuthError::browser("Некорректный адрес входа"));
  } else if (!opener.shell_open_url(url) && !opener.open_url_fallback(url)) {
    result = std::unexpected(OAuthError::browser("Проверьте браузер по умолчанию"));
  }
  // The URL is not logged: it carries the state of the sign-in.
  if (!result) log::warn("auth", "не удалось открыть браузер: {}", result.error().text);
  return result;
}

void start_login_browser(std::string url, std::shared_ptr<UrlOpener> opener) {
  try {
    std::thread([url = std::move(url), opener = std::move(opener)]() mutable {
      (void)open_login_browser(std::move(url), *opener);
    }).detach();
  } catch (const std::system_error&) {
    // The user can still open the link the sign-in screen shows.
    log::warn("auth", "не удалось открыть браузер");
  }
}

}  // namespace qov
