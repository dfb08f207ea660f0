#pragma once
// The portal's folder list and unread counters read from their replies, and the tab strip built
// from them. Pure; nothing here fails.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/counters.hpp"
#include "api/reply_reads.hpp"
#include "worker/folder_records.hpp"

namespace qov {

inline constexpr std::string_view kFolderAll = "all";
inline constexpr std::string_view kFolderUnread = "unread";

// None for an element without a usable "id" (also for every element that is no object).
std::optional<Folder> parse_folder_json(const Json& element);
// The "folders" array of an "im.v2.Folder.list" result, sorted by (sort, id); empty otherwise.
std::vector<Folder> parse_folder_list(const Json& result);

// False only for "openchannel" in any ASCII case.
bool folder_code_supported(std::string_view code);
// The unread counter a folder of this code shows: the sum of its chat types in `types`, 0 when
// the portal sent no types, none for a code without chat types.
std::optional<std::uint32_t> folder_code_chat_kinds(std::string_view code, const Counters& counters);

// "Все", then "Непрочитанные" when there is an "all" folder, then every visible supported folder.
std::vector<FolderTab> build_folder_tabs(const std::vector<Folder>& folders);

// Entries with a decimal key (optional sign, digits) and an integer value, both within 64 bits.
std::unordered_map<std::int64_t, std::int64_t> parse_counter_map(const Json* value);
Counters parse_counters(const Json& result);

}  // namespace qov
