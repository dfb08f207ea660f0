#pragma once
// The "im.dialog.get" result as the worker uses it: the dialog's chat row data and its read marks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_result.hpp"
#include "api/reply_reads.hpp"
#include "chat_info/chat_info.hpp"

namespace qov {

struct DialogReader {
  std::int64_t user_id = 0;
  std::string name;
  std::int64_t last_read_message_id = 0;
  friend bool operator==(const DialogReader&, const DialogReader&) = default;
};

struct DialogInfo {
  std::optional<std::int64_t> last_message_id;
  std::string dialog_id;  // the asked id when the reply has none
  std::string title;
  std::string type;
  std::vector<DialogReader> readers;
  std::string description;
  std::string role;
  PermissionMap permissions;
  RestrictionMap restrictions;
  std::int64_t chat_id = 0;
  std::int64_t owner_id = 0;
  std::uint32_t unread_counter = 0;
  friend bool operator==(const DialogInfo&, const DialogInfo&) = default;
};

// Never fails: missing or mistyped members give their defaults.
DialogInfo read_dialog_info(const Json& result, std::string_view asked_dialog_id);
// One "im.dialog.get" call with "DIALOG_ID", read into a `DialogInfo`; errors of the call unchanged.
ApiResult<DialogInfo> get_dialog_info(PortalClient& client, std::string_view dialog_id);

}  // namespace qov
