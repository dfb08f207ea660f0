#pragma once
// The presence lines under the title of an open personal dialog.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"

namespace qov::views {

// What the header reads of the presence snapshot of the dialog's other person.
struct PresenceFacts {
  std::int64_t user_id = 0;
  std::uint8_t status = kPresenceNone;
  std::optional<std::int64_t> last_activity_ms;
};

// The label of a status code; none for 255 and for unknown codes.
std::optional<std::string_view> presence_status_label(std::uint8_t status);

// Local "%d.%m.%Y %H:%M"; none for 0 or less and for instants the calendar cannot represent.
std::optional<std::string> format_local_datetime(std::int64_t ms);

std::vector<std::string> presence_lines(const std::optional<PresenceFacts>& presence, std::int64_t user_id);

// `chat` is the open dialog's chat when it was found in the chat lists.
std::vector<std::string> dialog_presence_lines(const Chat* chat, const std::optional<PresenceFacts>& presence,
                                               std::string_view open_dialog_id);

}  // namespace qov::views
