#pragma once
// Stored JSON forms of the records (cache columns and meta values only; never sent to the portal).
//
// Writing: compact, every key in record order exactly once, null for an absent optional; it
// cannot fail. `Chat::presence` is never written.
// Reading: strict (json/strict_json.hpp): unknown keys are skipped, a known key given twice, a
// missing required key, a wrong type, an integer out of range or trailing text rejects the whole
// value. Optional fields read as none when missing or null. A `Chat` read back has no presence.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "json/json_writer.hpp"
#include "json/strict_json.hpp"

namespace qov {

// ---- writing into a writer (for embedding in larger documents) ----
void write_json(JsonWriter& w, const MessagePreview& v);
void write_json(JsonWriter& w, const Chat& v);
void write_json(JsonWriter& w, const FileInfo& v);
void write_json(JsonWriter& w, const ReactionUser& v);
void write_json(JsonWriter& w, const Reaction& v);
void write_json(JsonWriter& w, const ForwardInfo& v);
void write_json(JsonWriter& w, const FolderPage& v);

// ---- writing to text ----
std::string to_json(const MessagePreview& v);  // column last_message_json
std::string to_json(const Chat& v);
std::string to_json(const FileInfo& v);
std::string to_json(const Reaction& v);
std::string to_json(const ForwardInfo& v);  // column forward_json
std::string to_json(const FolderPage& v);   // meta "folder_page:<folder>:<page>"
std::string chats_to_json(std::span<const Chat> chats);
std::string files_to_json(std::span<const FileInfo> files);          // column files_json
std::string reactions_to_json(std::span<const Reaction> reactions);  // column reactions_json
inline std::string serialize_folder_page(const FolderPage& v) {
  return to_json(v);
}

// ---- reading from a parsed strict value ----
std::expected<MessagePreview, JsonError> message_preview_from_json(const StrictJson& v);
std::expected<Chat, JsonError> chat_from_json(const StrictJson& v);
std::expected<std::vector<Chat>, JsonError> chats_from_json(const StrictJson& v);
std::expected<FileInfo, JsonError> file_info_from_json(const StrictJson& v);
std::expected<std::vector<FileInfo>, JsonError> files_from_json(const StrictJson& v);
std::expected<ReactionUser, JsonError> reaction_user_from_json(const StrictJson& v);
std::expected<Reaction, JsonError> reaction_from_json(const StrictJson& v);
std::expected<std::vector<Reaction>, JsonError> reactions_from_json(const StrictJson& v);
std::expected<ForwardInfo, JsonError> forward_info_from_json(const StrictJson& v);
std::expected<FolderPage, JsonError> folder_page_from_json(const StrictJson& v);

// ---- reading from text (the whole text must be the one value) ----
std::expected<MessagePreview, JsonError> message_preview_from_json(std::string_view text);
std::expected<Chat, JsonError> chat_from_json(std::string_view text);
std::expected<std::vector<Chat>, JsonError> chats_from_json(std::string_view text);
std::expected<FileInfo, JsonError> file_info_from_json(std::string_view text);
std::expected<std::vector<FileInfo>, JsonError> files_from_json(std::string_view text);
std::expected<Reaction, JsonError> reaction_from_json(std::string_view text);
std::expected<std::vector<Reaction>, JsonError> reactions_from_json(std::string_view text);
std::expected<ForwardInfo, JsonError> forward_info_from_json(std::string_view text);
std::expected<FolderPage, JsonError> folder_page_from_json(std::string_view text);

}  // namespace qov
