#pragma once
// The portal's chat folders and the tab strip built from them. Fields in the order of the stored
// form under "folders_cache".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qov {

struct Folder {
  std::int64_t id = 0;
  std::string code;
  std::string title;
  std::string kind = "system";
  std::int64_t sort = 0;
  bool hidden_by_system = false;
  bool hidden_by_user = false;
  bool can_hide = false;
  bool can_read_all = false;
  bool is_muted = false;
  std::string description;
  std::optional<std::string> section;
  std::vector<std::string> source_folders;
  std::optional<std::uint32_t> unread;  // from the counters, never from the folder reply
  bool supported = false;
  friend bool operator==(const Folder&, const Folder&) = default;
};

struct FolderTab {
  std::string code;
  std::string title;
  std::optional<std::uint32_t> unread;  // none: no counter shown
  friend bool operator==(const FolderTab&, const FolderTab&) = default;
};

struct FolderList {
  std::vector<Folder> folders;
  std::vector<FolderTab> tabs;
  std::string selected;  // always the code of one of `tabs`
  friend bool operator==(const FolderList&, const FolderList&) = default;
};

}  // namespace qov
