#pragma once
// Browser sign-in: a loopback listener for the OAuth redirect, the random state, the authorize URL,
// and the wait for the browser to come back with a code.
#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "auth/loopback_socket.hpp"
#include "auth/oauth_error.hpp"
#include "config/oauth_config.hpp"
#include "util/clock.hpp"

namespace qov {

inline constexpr std::chrono::milliseconds kLoginWait{180'000};
inline constexpr std::string_view kLoginTimeoutText = "таймаут ожидания входа (браузер не вернул code)";

// One sign-in in progress. Move-only; dropping it closes the listener.
struct PendingLogin {
  std::string authorize_url;
  std::string state;          // 64 lowercase hexadecimal digits
  std::string callback_path;  // "/" when the redirect address has no path
  std::chrono::steady_clock::time_point deadline;
  LoopbackListener listener;  // bound to 127.0.0.1, non-blocking
  // For a "localhost" redirect also [::1] on the same port, where a browser may look first; not
  // open when the system has no IPv6 loopback.
  LoopbackListener listener_v6;
};

// Binds the listener of the redirect address, makes the state and the authorize URL, and fixes the
// deadline `wait` from now on `clock`'s monotonic time.
std::expected<PendingLogin, OAuthError> prepare_login(const OAuthConfig& config,
                                                      std::chrono::milliseconds wait,
                                                      const Clock& clock = system_clock());

// The portal's "/oauth/authorize/" page with the client id and the state.
std::string build_authorize_url(const OAuthConfig& config, std::string_view state);

// Serves the listeners until a request brings the code, the portal reports an error, or the
// deadline passes. Connections are served side by side, each with one budget for its whole request
// head; a head begun before the deadline is still read to its end within its budget. `clock` must
// be the one given to prepare_login. The listeners are closed on return.
std::expected<std::string, OAuthError> await_login_redirect(PendingLogin login,
                                                            const Clock& clock = system_clock());

using LoginQuery = std::map<std::string, std::string>;

// The non-empty or empty value of "code", if the key is there.
std::optional<std::string> auth_code_lookup(const LoginQuery& query);

// What one request gets: the reply to write, and the end of the wait when the request decides it.
struct LoginAnswer {
  std::string reply;
  std::optional<std::expected<std::string, OAuthError>> outcome;
};
LoginAnswer answer_login_request(std::string_view request_bytes, std::string_view state,
                                 std::string_view callback_path);

}  // namespace qov
