#pragma once
// The texts a failed worker step shows and logs.
#include <string>

#include "api/api_error.hpp"
#include "api/worker_error.hpp"

namespace qov {

inline constexpr std::string_view kLoginRequiredStatus = "Требуется вход через Telvara";
inline constexpr std::string_view kDiskFullStatus = "Нет места на диске: новые сообщения не сохраняются";
inline constexpr std::string_view kNetworkStatus = "Нет связи с порталом, показаны сохранённые данные";

// The status text of a portal failure.
std::string api_error_text(const ApiError& error);
// The status text of a step's failure: the portal's as above, "Ошибка кэша: {}" for the cache, a
// ready text as it is.
std::string worker_error_text(const WorkerError& error);
// The log form: the display text of the portal or cache error, or the ready text.
std::string worker_error_log_text(const WorkerError& error);

inline bool is_login_required(const ApiError& error) {
  return error.kind == ApiError::Kind::LoginRequired;
}
inline bool is_login_required(const WorkerError& error) {
  const ApiError* api = error.as_api();
  return api && is_login_required(*api);
}
// No connection, no data within the limit, a TLS failure: the portal cannot be reached at all.
inline bool is_network_failure(const WorkerError& error) {
  const ApiError* api = error.as_api();
  return api && api->kind == ApiError::Kind::Network;
}
// The portal took the call and sent nothing within the no-data limit.
inline bool is_silent_failure(const WorkerError& error) {
  const ApiError* api = error.as_api();
  return api && api->kind == ApiError::Kind::Network && api->silent;
}
// The call gave way to a user's command: no failure at all.
inline bool is_abandoned(const WorkerError& error) {
  const ApiError* api = error.as_api();
  return api && api->kind == ApiError::Kind::Abandoned;
}
inline bool is_rate_limited(const WorkerError& error) {
  const ApiError* api = error.as_api();
  return api && is_rate_limited(*api);
}

}  // namespace qov
