/*
 * Takes a description edit from opening the editor to the worker's answer. The message handlers
 * that open or save ask description_rule_context first and show its refusal through
 * set_description_error. The typed text lives in App::description_text, and
 * DescriptionEditor::text holds the copy that a save sends. A save sets in_flight, which makes the
 * message handlers do nothing until apply_description_result matches the answer and clears it. A
 * successful answer closes the editor, and a failed one leaves it open with its text.
 */
#include "app/description.hpp"

#include "app/commands.hpp"
#include "app/field_keys.hpp"
#include "app/members.hpp"
#include "chat_info/description_rules.hpp"

namespace qov {

std::string_view description_save_failed_text() {
  return kDescriptionSaveFailedText;
}

std::expected<ChatInfo, std::string> description_rule_context(const App& app) {
  if (!app.chat_info) return std::unexpected(std::string("Информация о чате ещё не загружена"));
  // The rules depend on the current user, the loaded state of the member editor and the dialog
  // lock, so the result holds only for this moment and each handler asks again.
  const DescriptionError check = check_description_edit(*app.chat_info, own_user_id(app),
                                                        app.member_editor.loaded, app.lock_dialog_mode);
  if (check != DescriptionError::Allowed) return std::unexpected(std::string(description_error_text(check)));
  return *app.chat_info;
}

void begin_description_edit(DescriptionEditor& editor, std::string text) {
  if (editor.in_flight) return;
  editor.editing = true;
  editor.text = std::move(text);
  editor.error.reset();
}

cmd::SaveDescription save_description_command(const std::string& dialog_id, std::string text,
                                              std::uint64_t request_id, std::uint64_t generation,
                                              std::int64_t chat_id) {
  return cmd::SaveDescription{dialog_id, std::move(text), request_id, generation, chat_id};
}

// Every refusal returns before the editor is changed, so a refused save leaves no in_flight behind
// and uses up no request id.
std::variant<cmd::SaveDescription, std::string> prepare_description_save(
    DescriptionEditor& editor, const ChatInfo& info, std::int64_t own_user_id, bool confirmed, bool lock,
    const std::string& open_dialog_id, std::uint64_t generation) {
  if (editor.in_flight) return std::string(description_error_text(DescriptionError::SaveInProgress));
  if (!editor.editing) return std::string("Редактирование описания не открыто");
  // The loaded information can belong to another dialog than the open one; without this test the
  // command would pair one dialog's id with another chat's chat_id.
  if (open_dialog_id != info.dialog_id)
    return std::string(description_error_text(DescriptionError::ChatNotOpen));
  const DescriptionError check = check_description_edit(info, own_user_id, confirmed, lock);
  if (check != DescriptionError::Allowed) return std::string(description_error_text(check));
  // Incremented before use, so the same number goes into in_flight and the command: with the
  // counter at 4, both carry 5 and the answer must bring back 5.
  editor.request_counter += 1;
  editor.in_flight = DescriptionSaveInFlight{open_dialog_id, editor.request_counter, generation};
  editor.error.reset();
  // The text is copied, not moved, so the editor still has it if the save fails.
  return save_description_command(open_dialog_id, editor.text, editor.request_counter, generation,
                                  info.chat_id);
}

std::optional<ev::DescriptionSaved> apply_description_result(DescriptionEditor& editor,
                                                             ev::DescriptionSaved event,
                                                             const std::optional<std::string>& open_dialog_id,
                                                             std::uint64_t generation) {
  if (!editor.in_flight) return std::nullopt;
  // This reference points into in_flight, so it must not be used after the reset below.
  const DescriptionSaveInFlight& f = *editor.in_flight;
  // The answer must match the pending save in request id, dialog and generation, and that dialog
  // and generation must still be the open ones. For example, a save made under generation 7 is
  // ignored once the current generation is 8, even though the event itself also says 7. A mismatch
  // leaves in_flight set, so the awaited answer can still be accepted.
  if (f.request_id != event.request_id || f.dialog_id != event.dialog_id ||
      f.generation != event.generation || !open_dialog_id || *open_dialog_id != event.dialog_id ||
      generation != f.generation) {
    return std::nullopt;
  }
  editor.in_flight.reset();
  return event;
}

void set_description_error(App& app, std::string text) {
  // Copied here and moved on the next line; the order matters because both places need the text.
  app.description_editor.error = text;
  app.error_line = std::move(text);
}

AppTask on_message(App& app, msg::DescriptionEdit) {
  if (app.description_editor.in_flight) return {};
  std::expected<ChatInfo, std::string> info = description_rule_context(app);
  if (!info) {
    set_description_error(app, std::move(info.error()));
    return {};
  }
  begin_description_edit(app.description_editor, info->description);
  // begin_description_edit changes only the editor's own state, so the visible content has to be
  // filled here with the same text.
  app.description_text = ui::EditorContent(info->description);
  return AppTask::focus(kDescriptionKey);
}

AppTask on_message(App& app, msg::DescriptionClear) {
  if (app.description_editor.in_flight) return {};
  std::expected<ChatInfo, std::string> info = description_rule_context(app);
  if (!info) {
    set_description_error(app, std::move(info.error()));
    return {};
  }
  DescriptionEditor& e = app.description_editor;
  // Clearing only opens the editor with an empty text; the portal's description stays until the
  // user saves.
  e.editing = true;
  e.text.clear();
  e.error.reset();
  app.description_text = ui::EditorContent();
  return AppTask::focus(kDescriptionKey);
}

AppTask on_message(App& app, msg::DescriptionAction m) {
  DescriptionEditor& e = app.description_editor;
  if (!e.editing || e.in_flight) return {};
  app.description_text.perform(m.action);
  // Copied back after each action so that the editor's text follows what is on screen.
  e.text = app.description_text.text();
  return {};
}

AppTask on_message(App& app, msg::DescriptionCancel) {
  DescriptionEditor& e = app.description_editor;
  // A command already sent can't be recalled here, so the editor waits for its answer instead of
  // closing.
  if (e.in_flight) return {};
  e.editing = false;
  e.text.clear();
  e.error.reset();
  app.description_text = ui::EditorContent();
  return {};
}

AppTask on_message(App& app, msg::DescriptionSave) {
  DescriptionEditor& e = app.description_editor;
  if (e.in_flight) return {};
  // Read before the rule checks, so the editor holds the latest typed text even when the save is
  // then refused.
  if (e.editing) e.text = app.description_text.text();
  if (!app.open_dialog_id) return {};
  std::expected<ChatInfo, std::string> info = description_rule_context(app);
  if (!info) {
    set_description_error(app, std::move(info.error()));
    return {};
  }
  // Repeats the rule check and adds the ones that need the editor: that it is open and that the
  // information belongs to the open dialog.
  auto step =
      prepare_description_save(e, *info, own_user_id(app), app.member_editor.loaded, app.lock_dialog_mode,
                               *app.open_dialog_id, app.dialog_generation.current());
  if (auto* text = std::get_if<std::string>(&step)) {
    set_description_error(app, std::move(*text));
    return {};
  }
  app.error_line.reset();
  send_command(app, std::move(std::get<cmd::SaveDescription>(step)));
  return {};
}

AppTask on_event(App& app, ev::DescriptionSaved e) {
  std::optional<ev::DescriptionSaved> answer = apply_description_result(
      app.description_editor, std::move(e), app.open_dialog_id, app.dialog_generation.current());
  // An answer that matches no pending save must not touch the editor, which may already hold
  // another edit.
  if (!answer) return {};
  DescriptionEditor& editor = app.description_editor;
  // in_flight is already cleared here while editing and text remain, so the user can correct the
  // text and save again.
  if (!answer->success) {
    set_description_error(app, answer->error.value_or(kDescriptionSaveFailedText));
    return {};
  }
  editor.editing = false;
  editor.text.clear();
  editor.error.reset();
  app.info_line = std::move(answer->notice);
  app.description_text = ui::EditorContent();
  app.error_line.reset();
  return {};
}

void reset_description_editor(App& app) {
  DescriptionEditor fresh;
  // Carrying the counter over keeps request ids from repeating: if request 3 was pending at the
  // reset, the next save is 4 and a late answer to 3 can't match it.
  fresh.request_counter = app.description_editor.request_counter;
  app.description_editor = std::move(fresh);
  app.description_text = ui::EditorContent();
}

}  // namespace qov
