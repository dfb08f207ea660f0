/*
 * Turns portal replies into folders and counters, then combines them into the tab strip. Malformed
 * parts are skipped or given defaults instead of failing the whole reply, so callers get a usable,
 * possibly empty, result. Folders leave the parser without an unread count. The caller works that
 * out from the folder's code and the counters, stores it in the folder, and only then builds the
 * tabs, which copy it.
 */
#include "worker/folder_parse.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "util/parse_int.hpp"
#include "util/unicode.hpp"

namespace qov {
namespace {

struct CodeKinds {
  std::string_view code;
  std::array<std::string_view, 5> types;  // empty entries unused
};

// Codes with the same types show the same sum: with CHAT 3 and DIALOG 2, both "chat" and "channel"
// show 5. LINES is not part of "all", so its count appears only under "lines".
constexpr CodeKinds kCodeKinds[] = {
    {"all", {"CHAT", "TASKS_TASK", "COPILOT", "COLLAB", "DIALOG"}},
    {"chat", {"CHAT", "DIALOG"}},
    {"default", {"CHAT", "DIALOG"}},
    {"channel", {"CHAT", "DIALOG"}},
    {"meeting", {"CHAT", "DIALOG"}},
    {"meetingRoot", {"CHAT", "DIALOG"}},
    {"lines", {"LINES"}},
    {"collab", {"COLLAB"}},
    {"copilot", {"COPILOT"}},
    {"tasksTask", {"TASKS_TASK"}},
    {"tasksTaskRoot", {"TASKS_TASK"}},
};

bool ascii_iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // Folds only A to Z and leaves other bytes as they are, so the result does not depend on the
    // locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

std::optional<Folder> parse_folder_json(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto id = json_i64(element, {"id"});
  // The id is the one required field; the others fall back to defaults, so a sparse folder is
  // still kept.
  if (!id) return std::nullopt;
  Folder f;
  f.id = *id;
  f.code = json_str(element, {"code"}).value_or("");
  f.title = json_str(element, {"title"}).value_or("");
  f.kind = json_str(element, {"type"}).value_or("system");
  f.sort = json_i64(element, {"sort"}).value_or(0);
  f.hidden_by_system = json_bool(element, {"hiddenBySystem", "hidden_by_system"});
  f.hidden_by_user = json_bool(element, {"hiddenByUser", "hidden_by_user"});
  f.can_hide = json_bool(element, {"canHide", "can_hide"});
  f.can_read_all = json_bool(element, {"canReadAll", "can_read_all"});
  f.is_muted = json_bool(element, {"isMuted", "is_muted"});
  f.description = json_str(element, {"description"}).value_or("");
  if (const Json* def = json_object_member(element, "definition")) {
    if (const Json* section = json_member(*def, "recentSection"); section && section->is_string()) {
      f.section = section->get<std::string>();
    }
    if (const Json* sources = json_member(*def, "sourceFolders"); sources && sources->is_array()) {
      for (const Json& s : *sources) {
        if (s.is_string()) f.source_folders.push_back(s.get<std::string>());
      }
    }
  }
  f.supported = folder_code_supported(f.code);
  return f;
}

std::vector<Folder> parse_folder_list(const Json& result) {
  std::vector<Folder> out;
  const Json* folders = json_member(result, "folders");
  if (!folders || !folders->is_array()) return out;
  for (const Json& e : *folders) {
    if (auto f = parse_folder_json(e)) out.push_back(std::move(*f));
  }
  // Sorting by id within equal sort values keeps the strip's order from depending on the order of
  // the reply.
  std::ranges::stable_sort(
      out, [](const Folder& a, const Folder& b) { return a.sort != b.sort ? a.sort < b.sort : a.id < b.id; });
  return out;
}

bool folder_code_supported(std::string_view code) {
  return !ascii_iequals(code, "openchannel");
}

std::optional<std::uint32_t> folder_code_chat_kinds(std::string_view code, const Counters& counters) {
  // The match is exact, including case. An unlisted code returns before the counters are looked
  // at, so it has no counter even when they are empty.
  const auto* entry = std::ranges::find(kCodeKinds, code, &CodeKinds::code);
  if (entry == std::end(kCodeKinds)) return std::nullopt;
  if (counters.types.empty()) return 0u;
  // Wide enough that five 64-bit counters cannot overflow.
  __int128 total = 0;
  // A type missing from the counters adds nothing, so a listed code always gets a number, possibly
  // 0.
  for (std::string_view type : entry->types) {
    if (type.empty()) continue;
    if (auto it = counters.types.find(std::string(type)); it != counters.types.end()) total += it->second;
  }
  // Clamped before narrowing, at both ends: a sum below the 64-bit range must not wrap to a huge count.
  const __int128 count_max = std::numeric_limits<std::uint32_t>::max();
  // A total of -3 becomes 0, and 5000000000 becomes 4294967295.
  return static_cast<std::uint32_t>(std::clamp<__int128>(total, 0, count_max));
}

std::vector<FolderTab> build_folder_tabs(const std::vector<Folder>& folders) {
  std::vector<FolderTab> tabs;
  const auto all = std::ranges::find(folders, kFolderAll, &Folder::code);
  // The "all" tab is made even without such a folder, but then has no counter. The unread tab
  // needs the folder and repeats its count.
  const std::optional<std::uint32_t> all_unread = all != folders.end() ? all->unread : std::nullopt;
  tabs.push_back({std::string(kFolderAll), "Все", all_unread});
  if (all != folders.end()) tabs.push_back({std::string(kFolderUnread), "Непрочитанные", all_unread});
  for (const Folder& f : folders) {
    // "all" already has its tab at the front; adding it here would show it twice.
    if (f.code == kFolderAll || f.hidden_by_system || f.hidden_by_user || !f.supported) continue;
    tabs.push_back({f.code, is_blank(f.title) ? f.code : f.title, f.unread});
  }
  return tabs;
}

std::unordered_map<std::int64_t, std::int64_t> parse_counter_map(const Json* value) {
  std::unordered_map<std::int64_t, std::int64_t> out;
  // Accepting null lets parse_counters pass a member lookup straight in; an absent section becomes
  // an empty map.
  if (!value || !value->is_object()) return out;
  for (auto it = value->begin(); it != value->end(); ++it) {
    const auto key = parse_i64(it.key());
    const auto count = json_integer_number(it.value());
    // Keys that parse to the same id share one entry, and the last one read wins. A bad key or
    // count loses only its own entry.
    if (key && count) out[*key] = *count;
  }
  return out;
}

Counters parse_counters(const Json& result) {
  Counters c;
  if (!result.is_object()) return c;
  if (const Json* types = json_object_member(result, "TYPE")) {
    for (auto it = types->begin(); it != types->end(); ++it) {
      if (auto n = json_integer_number(it.value())) c.types[it.key()] = *n;
    }
  }
  c.chat = parse_counter_map(json_member(result, "CHAT"));
  c.tasks_task = parse_counter_map(json_member(result, "TASKS_TASK"));
  c.dialog = parse_counter_map(json_member(result, "DIALOG"));
  return c;
}

}  // namespace qov
