#pragma once
// Which text the main window's error line keeps. A send failure outranks a periodic step's connection
// error (the user must see that a message did not go), and a connection error goes by itself once the
// portal answers again.
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace qov {

inline constexpr std::string_view kSendFailurePrefix = "Сообщение не отправлено: ";

bool is_send_failure_line(const std::optional<std::string>& line);
// A failure that only says the portal could not be reached (and is not a send failure).
bool is_connection_error_line(const std::optional<std::string>& line);

// A periodic step's failure text: it replaces anything but a send failure.
void show_step_error(App& app, std::string text);
// The connection is back: a connection error on the line goes.
void clear_connection_error(App& app);

}  // namespace qov
