/*
 * Keeps the user's folders as one JSON value in the meta table and applies edits to it. An edit
 * loads and checks the whole list, changes it in memory, checks it again, writes it back and
 * commits, all in one immediate transaction. The rules on names, ids and members sit in
 * validate_personal_folders, which runs both on loading and before writing, so the edit steps
 * themselves check little. Errors travel as PersonalFolderError and become display text only in
 * personal_folders_request.
 */
#include "cache/personal_folders.hpp"

#include <algorithm>
#include <unordered_set>

#include "cache/meta.hpp"
#include "json/json_writer.hpp"
#include "json/strict_json.hpp"
#include "util/unicode.hpp"

namespace qov {

namespace {

using Kind = PersonalFolderError::Kind;

PersonalFolderError error_of(Kind kind) {
  return PersonalFolderError{kind, std::nullopt, {}};
}
PersonalFolderError cache_error(CacheError e) {
  return PersonalFolderError{Kind::Cache, std::move(e), {}};
}
PersonalFolderError corrupt(std::string message) {
  return PersonalFolderError{Kind::Corrupt, std::nullopt, std::move(message)};
}

std::string trimmed(std::string_view s) {
  return std::string(trim_white_space(s));
}

// White space around an id is refused and not trimmed away: "chat5" passes, " chat5" does not.
bool valid_dialog_id(std::string_view id) {
  return !is_blank(id) && trim_white_space(id) == id;
}

std::expected<std::string, std::string> string_of(const StrictJson& v, std::string_view what) {
  if (const std::string* s = v.as_string()) return *s;
  return std::unexpected(std::string(what) + ": expected a string");
}

// Accepts two shapes, a positional array [id, name, dialog_ids] and an object with exactly those
// three keys in any order. Both branches only fill the three pointers, and the type checks below
// are shared. The pointers refer into v, and the index serves only the error texts.
std::expected<PersonalFolder, std::string> folder_of(const StrictJson& v, std::size_t index) {
  const std::string where = "folder " + std::to_string(index);
  const StrictJson* id = nullptr;
  const StrictJson* name = nullptr;
  const StrictJson* dialog_ids = nullptr;
  if (const auto* arr = v.as_array()) {
    if (arr->size() != 3) return std::unexpected(where + ": expected 3 elements");
    id = &(*arr)[0];
    name = &(*arr)[1];
    dialog_ids = &(*arr)[2];
  } else if (const auto* obj = v.as_object()) {
    for (const JsonMember& m : *obj) {
      // Points at the variable that belongs to the key. A null slot means an unknown key, and a
      // slot already filled means the key came twice; both are errors.
      const StrictJson** slot = m.key == "id"           ? &id
                                : m.key == "name"       ? &name
                                : m.key == "dialog_ids" ? &dialog_ids
                                                        : nullptr;
      if (!slot) return std::unexpected(where + ": unknown key \"" + m.key + "\"");
      if (*slot) return std::unexpected(where + ": duplicate key \"" + m.key + "\"");
      *slot = &m.value;
    }
    if (!id) return std::unexpected(where + ": missing key \"id\"");
    if (!name) return std::unexpected(where + ": missing key \"name\"");
    if (!dialog_ids) return std::unexpected(where + ": missing key \"dialog_ids\"");
  } else {
    return std::unexpected(where + ": expected an object");
  }

  PersonalFolder f;
  auto id_text = string_of(*id, where + " id");
  if (!id_text) return std::unexpected(id_text.error());
  auto name_text = string_of(*name, where + " name");
  if (!name_text) return std::unexpected(name_text.error());
  f.id = std::move(*id_text);
  f.name = std::move(*name_text);
  const auto* ids = dialog_ids->as_array();
  if (!ids) return std::unexpected(where + " dialog_ids: expected an array");
  // One element that is not a string fails the folder, and with it the whole list in
  // personal_folders_from_json.
  for (const StrictJson& d : *ids) {
    auto text = string_of(d, where + " dialog_ids");
    if (!text) return std::unexpected(text.error());
    f.dialog_ids.push_back(std::move(*text));
  }
  return f;
}

PersonalFolderResult<void> write_folders(CacheDb& db, const std::vector<PersonalFolder>& folders) {
  if (auto r = meta_set(db, kMetaPersonalFolders, personal_folders_to_json(folders)); !r)
    return std::unexpected(cache_error(std::move(r.error())));
  return {};
}

// Returns the first match, which is the only one because loading has already refused repeated ids.
// An unknown id gives end(), which callers must test before use.
std::vector<PersonalFolder>::iterator find_folder(std::vector<PersonalFolder>& folders,
                                                  const std::string& id) {
  return std::find_if(folders.begin(), folders.end(), [&](const PersonalFolder& f) { return f.id == id; });
}

// Changes only the list in memory. A blank or duplicate name gets through here and is caught by
// the validation that edit_personal_folders runs afterwards.
PersonalFolderResult<void> apply_edit(std::vector<PersonalFolder>& folders, const PersonalFolderEdit& edit,
                                      const UuidSource& new_id) {
  struct Visitor {
    std::vector<PersonalFolder>& folders;
    const UuidSource& new_id;

    PersonalFolderResult<void> operator()(const PersonalFolderCreate& e) const {
      // A new folder goes to the end of the list and starts without dialogs.
      folders.push_back(PersonalFolder{new_id(), trimmed(e.name), {}});
      return {};
    }
    PersonalFolderResult<void> operator()(const PersonalFolderRename& e) const {
      auto it = find_folder(folders, e.folder_id);
      if (it == folders.end()) return std::unexpected(error_of(Kind::NotFound));
      it->name = trimmed(e.name);
      return {};
    }
    PersonalFolderResult<void> operator()(const PersonalFolderDelete& e) const {
      auto it = find_folder(folders, e.folder_id);
      if (it == folders.end()) return std::unexpected(error_of(Kind::NotFound));
      folders.erase(it);
      return {};
    }
    PersonalFolderResult<void> operator()(const PersonalFolderMove& e) const {
      // The position is the index the folder has after the move, so it runs from 0 to size - 1.
      if (e.position >= folders.size()) return std::unexpected(error_of(Kind::PositionOutOfRange));
      auto it = find_folder(folders, e.folder_id);
      if (it == folders.end()) return std::unexpected(error_of(Kind::NotFound));
      // Taken out before the erase, which destroys the element and invalidates the iterator.
      PersonalFolder moved = std::move(*it);
      folders.erase(it);
      // Counted in the list without the folder. Moving A to 2 in [A, B, C] leaves [B, C] and
      // inserts at 2, giving [B, C, A]. The list is one shorter now, so the largest allowed
      // position is exactly its end.
      folders.insert(folders.begin() + static_cast<std::ptrdiff_t>(e.position), std::move(moved));
      return {};
    }
    PersonalFolderResult<void> operator()(const PersonalFolderSetMember& e) const {
      // Checked before the folder is looked up and for removals too, so a malformed id is reported
      // as such even when the folder is unknown.
      if (!valid_dialog_id(e.dialog_id)) return std::unexpected(error_of(Kind::BadDialogId));
      auto it = find_folder(folders, e.folder_id);
      if (it == folders.end()) return std::unexpected(error_of(Kind::NotFound));
      auto& ids = it->dialog_ids;
      auto present = std::find(ids.begin(), ids.end(), e.dialog_id);
      // Adding a present dialog or removing an absent one changes nothing and still succeeds.
      // push_back may invalidate `present`, but the next line uses it only when include is false.
      if (e.include && present == ids.end()) ids.push_back(e.dialog_id);
      if (!e.include && present != ids.end()) ids.erase(present);
      return {};
    }
  };
  return std::visit(Visitor{folders, new_id}, edit);
}

}  // namespace

// Only Cache and Corrupt add details of their own to the text; the other kinds have a fixed
// message.
std::string format_personal_folder_error(const PersonalFolderError& err) {
  switch (err.kind) {
    case Kind::Cache:
      return err.cache ? format_cache_error(*err.cache) : std::string();
    case Kind::Corrupt:
      return "Повреждены данные личных папок: " + err.reader_message;
    case Kind::EmptyName:
      return "Название папки не может быть пустым";
    case Kind::DuplicateName:
      return "Папка с таким названием уже есть";
    case Kind::BadDialogId:
      return "Некорректный идентификатор диалога";
    case Kind::BadData:
      return "Некорректные данные личных папок";
    case Kind::NotFound:
      return "Папка не найдена";
    case Kind::PositionOutOfRange:
      return "Позиция вне списка папок";
  }
  return {};
}

// Writes the object form only; the array form is something folder_of reads but this never
// produces. Folder order and dialog order are kept as given.
std::string personal_folders_to_json(const std::vector<PersonalFolder>& folders) {
  JsonWriter w;
  w.begin_array();
  for (const PersonalFolder& f : folders) {
    w.begin_object();
    w.key("id").string(f.id);
    w.key("name").string(f.name);
    w.key("dialog_ids").begin_array();
    for (const std::string& d : f.dialog_ids) w.string(d);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  return w.take();
}

// Checks the structure only and reports any mismatch as Corrupt. Blank ids, repeated names and the
// like pass here and are left to validate_personal_folders.
PersonalFolderResult<std::vector<PersonalFolder>> personal_folders_from_json(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return std::unexpected(corrupt(parsed.error().message));
  const auto* arr = parsed->as_array();
  if (!arr) return std::unexpected(corrupt("expected an array of folders"));
  std::vector<PersonalFolder> out;
  out.reserve(arr->size());
  for (std::size_t i = 0; i < arr->size(); ++i) {
    auto f = folder_of((*arr)[i], i);
    if (!f) return std::unexpected(corrupt(f.error()));
    out.push_back(std::move(*f));
  }
  return out;
}

// Stops at the first broken rule in list order, so a list with several problems reports just one.
// The order of checks within a folder is id, name, then members.
PersonalFolderResult<void> validate_personal_folders(const std::vector<PersonalFolder>& folders) {
  // Views into the folders, which do not change during the call. The names need owned strings
  // because their lowercased form is a temporary.
  std::unordered_set<std::string_view> ids;
  std::unordered_set<std::string> names;
  for (const PersonalFolder& f : folders) {
    if (is_blank(f.id) || !ids.insert(f.id).second) return std::unexpected(error_of(Kind::BadData));
    if (is_blank(f.name)) return std::unexpected(error_of(Kind::EmptyName));
    // Names are compared trimmed and in lower case, so "Work" and " work " count as duplicates.
    if (!names.insert(to_lower_full(trim_white_space(f.name))).second)
      return std::unexpected(error_of(Kind::DuplicateName));
    // A fresh set for each folder: a dialog may be in several folders but only once in each.
    std::unordered_set<std::string_view> members;
    for (const std::string& d : f.dialog_ids) {
      if (!valid_dialog_id(d) || !members.insert(d).second)
        return std::unexpected(error_of(Kind::BadDialogId));
    }
  }
  return {};
}

PersonalFolderResult<std::vector<PersonalFolder>> load_personal_folders(CacheDb& db) {
  auto value = meta_get(db, kMetaPersonalFolders);
  if (!value) return std::unexpected(cache_error(std::move(value.error())));
  // Nothing stored yet is an empty list, not an error.
  if (!*value) return std::vector<PersonalFolder>{};
  auto folders = personal_folders_from_json(**value);
  if (!folders) return folders;
  if (auto r = validate_personal_folders(*folders); !r) return std::unexpected(std::move(r.error()));
  return folders;
}

// A stored value that fails to parse or validate fails the edit as well, so it is not overwritten
// by an edit. On success the returned list is the one just committed.
PersonalFolderResult<std::vector<PersonalFolder>> edit_personal_folders(CacheDb& db,
                                                                        const PersonalFolderEdit& edit,
                                                                        const UuidSource& new_id) {
  // Reads the stored folders first: immediate, so a lock held by another writer is waited for.
  auto tx = sql::Transaction::begin(db.conn(), sql::TransactionMode::Immediate);
  if (!tx) return std::unexpected(cache_error(CacheError::sqlite(std::move(tx.error()))));
  auto folders = load_personal_folders(db);
  if (!folders) return folders;
  if (auto r = apply_edit(*folders, edit, new_id); !r) return std::unexpected(std::move(r.error()));
  // Has to come before the write: this is where a create or rename with a blank or taken name is
  // turned down.
  if (auto r = validate_personal_folders(*folders); !r) return std::unexpected(std::move(r.error()));
  if (auto r = write_folders(db, *folders); !r) return std::unexpected(std::move(r.error()));
  if (auto r = tx->commit(); !r)
    return std::unexpected(cache_error(CacheError::sqlite(std::move(r.error()))));
  return folders;
}

std::expected<std::vector<PersonalFolder>, std::string> personal_folders_request(
    const PersonalFoldersRequest& request, CacheDb& db, const UuidSource& new_id) {
  PersonalFolderResult<std::vector<PersonalFolder>> result = std::visit(
      [&](const auto& r) -> PersonalFolderResult<std::vector<PersonalFolder>> {
        using T = std::decay_t<decltype(r)>;
        // The branch must be chosen at compile time, because PersonalFolderLoad is no alternative
        // of PersonalFolderEdit and wrapping it would not compile.
        if constexpr (std::is_same_v<T, PersonalFolderLoad>) {
          return load_personal_folders(db);
        } else {
          return edit_personal_folders(db, PersonalFolderEdit{r}, new_id);
        }
      },
      request);
  if (!result) return std::unexpected(format_personal_folder_error(result.error()));
  return std::move(*result);
}

}  // namespace qov
