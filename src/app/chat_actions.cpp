// Rename, mute, pin, leave, delete, unread marks and reading all, and closing a dialog that left the
// list.
#include "app/chat_actions.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "api/presence.hpp"
#include "app/chat_info_panel.hpp"
#include "app/commands.hpp"
#include "app/composer.hpp"
#include "app/description.hpp"
#include "app/field_keys.hpp"
#include "app/folders.hpp"
#include "app/forwarding.hpp"
#include "app/members.hpp"
#include "util/unicode.hpp"

namespace qov {

namespace {

// The open dialog's entry: the chat list first, then the shown folder page.
const Chat* find_open_chat(const App& app) {
  if (!app.open_dialog_id) return nullptr;
  const Chat* chat = find_chat(app.chats, *app.open_dialog_id);
  // A dialog present in both lists is answered from app.chats, so its title, kind, muted and
  // pinned flags come from there. The folder page matters for a dialog that the chat list does not
  // hold.
  return chat != nullptr ? chat : find_chat(app.folder_chats, *app.open_dialog_id);
}

}  // namespace

const Chat* find_chat(const std::vector<Chat>& chats, const std::string& dialog_id) {
  auto it = std::find_if(chats.begin(), chats.end(), [&](const Chat& c) { return c.dialog_id == dialog_id; });
  // The result points into the caller's vector, so use it before anything inserts into, reassigns
  // or clears that vector.
  return it == chats.end() ? nullptr : &*it;
}

const Chat* find_unmuted_chat(const std::vector<Chat>& chats, const std::string& dialog_id) {
  auto it = std::find_if(chats.begin(), chats.end(),
                         [&](const Chat& c) { return c.dialog_id == dialog_id && !c.muted; });
  return it == chats.end() ? nullptr : &*it;
}

// Resets what belongs to the dialog but leaves open_dialog_id, the messages and the composer text
// alone; close_open_dialog adds the rest.
void close_dialog_state(App& app) {
  app.dialog_generation.bump();
  close_forward_state(app.forward);
  // The counter is carried over and raised instead of restarting at 0, so ids of the old queue are
  // not handed out again. With the counter at 7, the empty queue starts at 8, and a late report
  // for upload 7 finds no entry to match.
  app.attachments = AttachmentQueue{{}, std::nullopt, {}, app.attachments.counter + 1};
  app.pins = PinsState{};
  app.pins_open = false;
  app.jump_target.reset();
  app.dialog_open = DialogOpenState{};
  reset_member_editor(app.member_editor);
  reset_description_editor(app);
  app.mentions.clear();
  app.dialog_presence.reset();
  // The link may be null. Stopping the player and the recorder comes before their last shown
  // states are forgotten below.
  if (app.media_controls) {
    app.media_controls->player_stop();
    app.media_controls->recorder_cancel();
  }
  app.playback.reset();
  app.recording.reset();
  app.voice_sending = false;
}

void close_open_dialog(App& app) {
  // The draft stays for the dialog (a chat marked unread can be opened again).
  save_composer_text(app);
  // Both saving steps run while open_dialog_id, the composer and the message list still describe
  // the closing dialog; the lines below wipe them.
  keep_failed_sends(app);
  close_dialog_state(app);
  app.open_dialog_id.reset();
  cancel_edit(app);
  app.messages.clear();
  app.readers.clear();
  app.pending_local_ids.clear();
  app.more_history = false;
  app.loading_older = false;
  app.reply_to.reset();
  app.pending_confirmation.reset();
  app.pending_delete.reset();
  app.message_menu = MessageMenu{};
  app.rename_text.reset();
  app.chat_search_open = false;
  app.chat_search_running = false;
  app.chat_search = ChatSearchState{};
  drop_chat_info(app);
}

// ---- rename, mute, pin ----

AppTask on_message(App& app, msg::RenameStart) {
  app.chat_info_open = false;
  const Chat* chat = find_open_chat(app);
  if (chat == nullptr) return {};
  if (chat->kind == "user") {
    app.info_line = "Личный диалог переименовать нельзя";
    return {};
  }
  // A present rename_text is what marks a rename as under way. Rename and confirmation exclude
  // each other: this handler drops the confirmation, and asking to leave or delete drops the
  // rename.
  app.rename_text = chat->title;
  app.pending_confirmation.reset();
  return AppTask::focus(kRenameKey);
}

AppTask on_message(App& app, msg::RenameChanged m) {
  app.rename_text = std::move(m.text);
  return {};
}

AppTask on_message(App& app, msg::RenameSubmit) {
  std::optional<std::string> text = std::move(app.rename_text);
  // Moving out of an optional leaves it engaged with a moved-from string, so the reset is what
  // really ends the rename. It happens before the checks, so a blank title also ends it, with no
  // command sent.
  app.rename_text.reset();
  if (!app.open_dialog_id || !text || is_blank(*text)) return {};
  send_command(app, cmd::RenameChat{*app.open_dialog_id, std::string(trim_white_space(*text))});
  return {};
}

AppTask on_message(App& app, msg::RenameCancel) {
  app.rename_text.reset();
  return {};
}

AppTask on_message(App& app, msg::ToggleMute) {
  app.chat_info_open = false;
  // Sends the wanted value, not a "toggle", and leaves the local flag as it is. Two presses on an
  // unmuted chat before its entry is updated therefore both send true.
  if (const Chat* chat = find_open_chat(app)) send_command(app, cmd::MuteChat{chat->dialog_id, !chat->muted});
  return {};
}

AppTask on_message(App& app, msg::TogglePinChat) {
  app.chat_info_open = false;
  if (const Chat* chat = find_open_chat(app)) send_command(app, cmd::PinChat{chat->dialog_id, !chat->pinned});
  return {};
}

// ---- leave and delete ----

AppTask on_message(App& app, msg::AskLeaveChat) {
  // The refusal comes before any state changes, so the information panel and a running rename stay
  // as they were.
  if (app.lock_dialog_mode) {
    app.error_line = kLockLeaveChatText;
    return {};
  }
  app.chat_info_open = false;
  if (!app.open_dialog_id) return {};
  // Nothing is sent yet; this only records the question and the dialog it is about. There is one
  // confirmation slot, so a newer question replaces an older one.
  app.pending_confirmation = confirm::LeaveChat{*app.open_dialog_id};
  app.rename_text.reset();
  return {};
}

AppTask on_message(App& app, msg::AskDeleteChat) {
  if (app.lock_dialog_mode) {
    app.error_line = kLockDeleteChatText;
    return {};
  }
  app.chat_info_open = false;
  if (!app.open_dialog_id) return {};
  app.pending_confirmation = confirm::DeleteChat{*app.open_dialog_id};
  app.rename_text.reset();
  return {};
}

AppTask on_event(App& app, ev::ChatActionResult e) {
  if (e.success) {
    app.info_line = std::move(e.text);
  } else {
    // No group will be entered: a later switch of the worker is not one to follow.
    if (e.text.starts_with(kCreateChatFailedPrefix)) app.awaiting_created_chat = false;
    // The prefix test has to come before this move, which leaves e.text unspecified.
    app.error_line = std::move(e.text);
  }
  // The dialog id, not success, decides about closing: a failure that carries the open dialog's id
  // still closes it, while a success without an id closes nothing. A failure without an id only
  // shows its text.
  if (e.dialog_id && app.open_dialog_id && *app.open_dialog_id == *e.dialog_id) close_open_dialog(app);
  // A chat that left the list, also one only hidden where deleting it failed.
  if (e.success || e.dialog_id) reload_folder_page(app);
  return {};
}

// ---- unread marks ----

AppTask on_message(App& app, msg::MarkUnread) {
  if (app.lock_dialog_mode) {
    app.error_line = kLockMarkUnreadText;
    return {};
  }
  if (!app.open_dialog_id) return {};
  app.pending_confirmation.reset();
  // The dialog stays open until the MarkedUnread answer reports success.
  send_command(app, cmd::SetUnreadMark{*app.open_dialog_id});
  return {};
}

AppTask on_event(App& app, ev::MarkedUnread e) {
  if (!e.success) {
    app.error_line = fmt::format("Не удалось пометить непрочитанным: {}", e.error.value_or(""));
    return {};
  }
  // The user may have moved to another dialog before the answer came; that one must stay open.
  if (app.open_dialog_id && *app.open_dialog_id == e.dialog_id) close_open_dialog(app);
  app.info_line = "Чат помечен непрочитанным";
  return {};
}

// ---- read all ----

AppTask on_message(App& app, msg::ReadAllPressed) {
  if (app.lock_dialog_mode) {
    app.error_line = "Массовые действия запрещены в режиме --lock-dialog";
    return {};
  }
  // Candidates come from the chat list as it stands at the press, not from the folder page. Chats
  // flagged while the question is shown are not added here.
  std::vector<std::string> ids = collect_flagged_dialog_ids(app.chats);
  if (ids.empty()) {
    app.info_line = "Непрочитанных чатов нет";
    return {};
  }
  app.read_all_candidates = std::move(ids);
  app.pending_confirmation = confirm::ReadAll{};
  return {};
}

AppTask on_event(App& app, ev::ReadAllProgress e) {
  // Progress events, not the press, set the running flag. Each one replaces the whole record, so 3
  // of 10 simply becomes 4 of 10.
  app.read_all = ReadAllProgress{true, e.processed, e.total};
  app.info_line = fmt::format("Прочитать всё: {} из {}...", e.processed, e.total);
  return {};
}

AppTask on_event(App& app, ev::ReadAllFinished e) {
  // Only the flag is lowered; done and total keep their last values.
  app.read_all.running = false;
  app.pending_confirmation.reset();
  app.read_all_candidates.clear();
  if (e.success) {
    app.info_line = std::move(e.text);
  } else {
    // A failed run also tells how far it got, for example 3 read of 10.
    app.error_line = fmt::format("{} (прочитано {} из {})", e.text, e.read, e.total);
  }
  return {};
}

}  // namespace qov
