#pragma once
// The read-receipt part of the chat header's subtitle: who has read the newest message.
#include <optional>
#include <span>
#include <string>

#include "api/records.hpp"
#include "cache/messages.hpp"

namespace qov::views {

// None when there are no portal messages or nobody has read the newest one. Readers without a name are
// counted in "и ещё {}" once any name is shown, so no reader drops out of the count.
std::optional<std::string> read_receipt_text(std::span<const ChatMessage> messages,
                                             std::span<const ReaderEntry> readers);

}  // namespace qov::views
