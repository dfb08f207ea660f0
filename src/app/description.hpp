#pragma once
// Editing the description of a group chat: the editor's operations (checked with the description
// rules before anything is sent), the handlers of the description editor and the worker's answer.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

inline constexpr const char* kDescriptionSaveFailedText = "Не удалось сохранить описание";

std::string_view description_save_failed_text();

// A copy of the chat information when the rules allow editing now, else the refusal text.
std::expected<ChatInfo, std::string> description_rule_context(const App& app);
// Opens the editor with the text; nothing while a save is in flight.
void begin_description_edit(DescriptionEditor& editor, std::string text);
// The SaveDescription command, or the refusal text.
std::variant<cmd::SaveDescription, std::string> prepare_description_save(
    DescriptionEditor& editor, const ChatInfo& info, std::int64_t own_user_id, bool confirmed, bool lock,
    const std::string& open_dialog_id, std::uint64_t generation);
cmd::SaveDescription save_description_command(const std::string& dialog_id, std::string text,
                                              std::uint64_t request_id, std::uint64_t generation,
                                              std::int64_t chat_id);
// The answer to the save in flight, which it clears; none when the event answers something else.
std::optional<ev::DescriptionSaved> apply_description_result(DescriptionEditor& editor,
                                                             ev::DescriptionSaved event,
                                                             const std::optional<std::string>& open_dialog_id,
                                                             std::uint64_t generation);
void set_description_error(App& app, std::string text);

AppTask on_message(App& app, msg::DescriptionEdit m);
AppTask on_message(App& app, msg::DescriptionClear m);
AppTask on_message(App& app, msg::DescriptionAction m);
AppTask on_message(App& app, msg::DescriptionCancel m);
AppTask on_message(App& app, msg::DescriptionSave m);

AppTask on_event(App& app, ev::DescriptionSaved e);

// Closes and empties the editor and its content; the request counter keeps its value.
void reset_description_editor(App& app);

}  // namespace qov
