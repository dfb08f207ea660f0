/*
 * Classifies the error line purely by its text, so messages must keep kSendFailurePrefix at the
 * start or contain kNetworkStatus to be recognised.
 */
#include "app/error_line.hpp"

#include "worker/error_text.hpp"

namespace qov {

bool is_send_failure_line(const std::optional<std::string>& line) {
  return line && line->starts_with(kSendFailurePrefix);
}

bool is_connection_error_line(const std::optional<std::string>& line) {
  // A send failure can mention kNetworkStatus too; excluding it keeps clear_connection_error from
  // removing it.
  return line && !is_send_failure_line(line) && line->find(kNetworkStatus) != std::string::npos;
}

void show_step_error(App& app, std::string text) {
  if (is_send_failure_line(app.error_line)) return;
  app.error_line = std::move(text);
}

void clear_connection_error(App& app) {
  if (is_connection_error_line(app.error_line)) app.error_line.reset();
}

}  // namespace qov
