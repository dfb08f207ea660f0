/*
 * Describes the folder panel as plain data: what it holds and what the user can ask of it. The
 * editor is a variant, so naming, confirming a delete and picking chats exclude one another. An
 * action is applied to the state and may lead to one request to the worker, with `in_flight` set
 * until the reply. Folders are referred to by id because a successful reply replaces the whole
 * list.
 */
#pragma once
// The personal folders as the sidebar and its editor panel hold them, and the actions of the panel.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cache/personal_folders.hpp"

namespace qov {

namespace pf_editor {
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct Naming {
  std::string text;
  bool rename = false;  // false: the name of a new folder
  friend bool operator==(const Naming&, const Naming&) = default;
};
// Keeps the id the question was asked about, so a confirmation for another folder is not taken as
// its answer.
struct ConfirmDelete {
  std::string folder_id;
  friend bool operator==(const ConfirmDelete&, const ConfirmDelete&) = default;
};
struct Picker {
  std::string query;
  std::string picker_token;   // made when the picker opened
  std::string query_version;  // renewed at every query change
  friend bool operator==(const Picker&, const Picker&) = default;
};
}  // namespace pf_editor

using PersonalFolderEditor =
    std::variant<pf_editor::Idle, pf_editor::Naming, pf_editor::ConfirmDelete, pf_editor::Picker>;

// The session the folders were loaded for.
struct PersonalFolderStamp {
  std::string session_uuid;
  std::int64_t user_id = 0;
  friend bool operator==(const PersonalFolderStamp&, const PersonalFolderStamp&) = default;
};

struct PersonalFoldersState {
  // Empty until the initial load is answered; actions and save replies must match it.
  std::optional<PersonalFolderStamp> stamp;
  std::vector<PersonalFolder> folders;
  std::optional<std::string> selected;  // folder id
  std::optional<std::string> notice;
  // Starts as Idle, the first alternative of the variant.
  PersonalFolderEditor editor;
  bool panel_open = false;
  bool in_flight = false;
  // Lets one initial load through; the handler clears it on accepting the reply.
  bool awaiting_initial_load = false;
  friend bool operator==(const PersonalFoldersState&, const PersonalFoldersState&) = default;
};

namespace pf_action {
struct TogglePanel {};
struct SelectFolder {
  std::string folder_id;
};
struct ShowAll {};
struct StartCreate {};
struct StartRename {};
struct NameChanged {
  std::string text;
};
struct SubmitName {};
struct AskDelete {};
struct ConfirmDelete {
  std::string folder_id;
};
struct Dismiss {};
struct MoveUp {};
struct MoveDown {};
struct OpenPicker {
  std::string folder_id;
};
struct PickerQueryChanged {
  std::string query;
  std::string picker_token;
};
// `query_version` matters only with `from_picker`, where it must equal the picker's current one.
struct SetMembership {
  std::string folder_id;
  std::string dialog_id;
  bool include = false;
  bool from_picker = false;
  std::string query_version;
};
struct Reload {};
}  // namespace pf_action

using PersonalFolderAction =
    std::variant<pf_action::TogglePanel, pf_action::SelectFolder, pf_action::ShowAll, pf_action::StartCreate,
                 pf_action::StartRename, pf_action::NameChanged, pf_action::SubmitName, pf_action::AskDelete,
                 pf_action::ConfirmDelete, pf_action::Dismiss, pf_action::MoveUp, pf_action::MoveDown,
                 pf_action::OpenPicker, pf_action::PickerQueryChanged, pf_action::SetMembership,
                 pf_action::Reload>;

}  // namespace qov
