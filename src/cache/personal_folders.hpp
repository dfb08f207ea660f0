#pragma once
// The user's own chat folders, kept as one JSON array under meta "personal_folders_v1".
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cache/cache_db.hpp"
#include "util/uuid.hpp"

namespace qov {

struct PersonalFolder {
  std::string id;                       // UUID v4 for folders the client creates
  std::string name;                     // stored trimmed
  std::vector<std::string> dialog_ids;  // in the order they were added
  friend bool operator==(const PersonalFolder&, const PersonalFolder&) = default;
};

struct PersonalFolderError {
  enum class Kind {
    Cache,
    Corrupt,
    EmptyName,
    DuplicateName,
    BadDialogId,
    BadData,
    NotFound,
    PositionOutOfRange
  };
  Kind kind = Kind::BadData;
  std::optional<CacheError> cache;  // Cache
  std::string reader_message;       // Corrupt
};

std::string format_personal_folder_error(const PersonalFolderError& err);

struct PersonalFolderLoad {};
struct PersonalFolderCreate {
  std::string name;
};
struct PersonalFolderRename {
  std::string folder_id;
  std::string name;
};
struct PersonalFolderDelete {
  std::string folder_id;
};
struct PersonalFolderMove {
  std::string folder_id;
  std::size_t position = 0;
};
struct PersonalFolderSetMember {
  std::string folder_id;
  std::string dialog_id;
  bool include = false;
};

using PersonalFolderEdit = std::variant<PersonalFolderCreate, PersonalFolderRename, PersonalFolderDelete,
                                        PersonalFolderMove, PersonalFolderSetMember>;
using PersonalFoldersRequest =
    std::variant<PersonalFolderLoad, PersonalFolderCreate, PersonalFolderRename, PersonalFolderDelete,
                 PersonalFolderMove, PersonalFolderSetMember>;

template <typename T>
using PersonalFolderResult = std::expected<T, PersonalFolderError>;

PersonalFolderResult<std::vector<PersonalFolder>> load_personal_folders(CacheDb& db);
PersonalFolderResult<void> validate_personal_folders(const std::vector<PersonalFolder>& folders);
// One transaction: the stored value changes only when the whole edit succeeds.
PersonalFolderResult<std::vector<PersonalFolder>> edit_personal_folders(
    CacheDb& db, const PersonalFolderEdit& edit, const UuidSource& new_id = system_uuid_source());
// Load or edit; an error becomes its display text.
std::expected<std::vector<PersonalFolder>, std::string> personal_folders_request(
    const PersonalFoldersRequest& request, CacheDb& db, const UuidSource& new_id = system_uuid_source());

// The stored forms, exposed for tests and for the worker's own checks.
std::string personal_folders_to_json(const std::vector<PersonalFolder>& folders);
PersonalFolderResult<std::vector<PersonalFolder>> personal_folders_from_json(std::string_view text);

}  // namespace qov
