// Attachments and file requests. Sections:
//   1. the attachment rule
//   2. picking files
//   3. the queue's actions and uploads one after another
//   4. downloads and image previews
#include "app/attachments.hpp"

#include "app/avatars.hpp"
#include "app/commands.hpp"
#include "util/log.hpp"
#include "worker/attachment_file.hpp"

namespace qov {

namespace {

// The report belongs to the open dialog of this switch and this user.
bool report_is_current(const App& app, const std::string& dialog_id, std::uint64_t generation,
                       std::int64_t user_id) {
  // Both optionals are tested first because the later terms dereference them.
  return app.open_dialog_id && app.own_user && app.dialog_generation.current() == generation &&
         app.own_user->id == user_id && *app.open_dialog_id == dialog_id;
}

}  // namespace

// ---- 1. the attachment rule ----

bool can_attach(const App& app) {
  if (app.lock_dialog_mode || !app.own_user || app.own_user->id < 1 || !app.open_dialog_id) return false;
  if (app.edit_target || app.new_chat_open || app.forward.open() || app.chat_info_open) return false;
  // Chat info that has not arrived does not block attaching; once present, it must allow posting
  // and not be read-only.
  return !app.chat_info || (!app.chat_info->read_only && app.chat_info->can_post);
}

bool can_start_attachments(const App& app) {
  // Stricter than can_attach: opening the file dialog and sending the queue also wait until no
  // pick and no upload is running. A dropped file needs only can_attach.
  return can_attach(app) && app.attachments.picks_in_flight.empty() && !attachment_sending(app.attachments);
}

// ---- 2. picking files ----

att_action::Picked pick_files_task(FilePicker* picker, std::string dialog_id, std::uint64_t generation,
                                   std::int64_t user_id, std::uint64_t pick_id,
                                   std::optional<std::string> dropped_path) {
  // Works on its arguments alone and never on App, because it runs as a background task. The
  // dialog, generation, user and pick ids travel through unchanged, so apply_picked can tell
  // whether the report still applies.
  std::vector<std::filesystem::path> paths;
  if (dropped_path) {
    paths.emplace_back(*dropped_path);
  } else if (picker != nullptr) {
    paths = picker->pick_files("Прикрепить файлы");
  }
  // One more than fits is checked, so the report can say that some were left out.
  std::vector<PickedFile> results;
  for (std::size_t i = 0; i < paths.size() && i <= kMaxAttachments; ++i) {
    auto checked = inspect_attachment_file(paths[i]);
    if (checked) {
      results.emplace_back(std::move(*checked));
    } else {
      results.emplace_back(std::move(checked.error()));
    }
  }
  // At a limit of 20, 25 chosen files give 21 results; the last one becomes the limit text, so at
  // most 20 files and this refusal go back.
  if (results.size() == kMaxAttachments + 1) results.back() = attachment_limit_text();
  return att_action::Picked{std::move(dialog_id), generation, user_id, pick_id, std::move(results)};
}

AppTask start_attachment_pick(App& app, std::optional<std::string> dropped_path) {
  // A dropped file joins the queue while the file dialog is open; reserve_pick still waits out a send.
  if (dropped_path ? !can_attach(app) : !can_start_attachments(app)) return {};
  const std::string dialog_id = *app.open_dialog_id;
  const std::uint64_t generation = app.dialog_generation.current();
  const std::int64_t user_id = app.own_user->id;
  // Reserved before the task exists, so the pick already counts towards the limit and holds back a
  // second file dialog.
  const std::optional<std::uint64_t> pick_id = reserve_pick(app.attachments);
  if (!pick_id) return {};
  // The task shares ownership, so the picker outlives the wait for the user. The other captures
  // are copies too, which leaves no reference to App in the lambda.
  std::shared_ptr<FilePicker> picker = app.env.file_picker;
  return AppTask::background([picker, dialog_id, generation, user_id, id = *pick_id,
                              dropped_path]() -> std::optional<UiMessage> {
    return msg::Attachments{pick_files_task(picker.get(), dialog_id, generation, user_id, id, dropped_path)};
  });
}

// ---- 3. the queue ----

void send_next_attachment(App& app, const std::string& dialog_id, std::uint64_t generation,
                          std::int64_t user_id, const TakenAttachment& taken) {
  // The entry is already marked Sending at this point. If it stayed so after a refused command,
  // attachment_sending would go on blocking picks, removals and a new send.
  if (!send_command(app, cmd::UploadFiles{dialog_id, generation, user_id, taken.file, taken.upload_id})) {
    pause_attachments(app.attachments, "Отправка недоступна");
  }
}

namespace {

void apply_picked(App& app, att_action::Picked p) {
  if (!report_is_current(app, p.dialog_id, p.generation, p.user_id)) return;
  if (can_attach(app)) {
    add_attachments(app.attachments, p.pick_id, p.results);
  } else {
    // The empty list queues nothing but still releases the pick id; left in flight, it would keep
    // can_start_attachments false.
    add_attachments(app.attachments, p.pick_id, {});
  }
}

void send_queue(App& app, const att_action::Send& s) {
  AttachmentQueue& q = app.attachments;
  // The counter ties the request to the queue the user saw: if a removal raised it from 7 to 8, a
  // Send carrying 7 is dropped.
  if (!can_start_attachments(app) || s.counter != q.counter) return;
  q.status.reset();
  // Failed entries become Pending again, which makes Send the retry as well. No running upload can
  // be reset here, because can_start_attachments has just ruled out a Sending entry.
  for (AttachmentEntry& e : q.entries) e.state = attachment::Pending{};
  const std::optional<TakenAttachment> taken = take_next_attachment(q);
  if (!taken) return;
  send_next_attachment(app, *app.open_dialog_id, app.dialog_generation.current(), app.own_user->id, *taken);
}

}  // namespace

AppTask on_message(App& app, msg::Attachments m) {
  // Pick is the one action that yields a task; the others are finished within this call.
  if (std::holds_alternative<att_action::Pick>(m.action)) return start_attachment_pick(app, std::nullopt);
  if (auto* p = std::get_if<att_action::Picked>(&m.action)) {
    apply_picked(app, std::move(*p));
  } else if (const auto* r = std::get_if<att_action::Remove>(&m.action)) {
    remove_attachment(app.attachments, r->entry_id);
  } else if (std::holds_alternative<att_action::CancelRest>(m.action)) {
    clear_attachments(app.attachments);
  } else if (const auto* s = std::get_if<att_action::Send>(&m.action)) {
    send_queue(app, *s);
  }
  return {};
}

AppTask on_event(App& app, ev::UploadFinished e) {
  if (!report_is_current(app, e.dialog_id, e.generation, e.session_user_id)) return {};
  // A result for an entry that was paused or is gone stops here. Going on would take another entry
  // and could start a second upload beside a running one.
  if (!has_sending_upload(app.attachments, e.upload_id)) return {};
  finish_attachment(app.attachments, e.upload_id, e.error);
  // Each result takes the next Pending entry, so the uploads form a chain that ends when none is
  // left or the queue is paused.
  const std::optional<TakenAttachment> next = take_next_attachment(app.attachments);
  if (next) {
    if (can_attach(app)) {
      send_next_attachment(app, e.dialog_id, e.generation, e.session_user_id, *next);
    } else {
      // The next entry was marked Sending when it was taken, so pausing has to return it to
      // Pending.
      pause_attachments(app.attachments, "Отправка приостановлена");
    }
    return {};
  }
  // Failed entries stay in the queue and keep this line away.
  if (app.attachments.entries.empty()) app.info_line = "Вложения отправлены";
  return {};
}

// ---- 4. downloads and previews ----

namespace {

void mark_preview(App& app, std::int64_t file_id, bool sent) {
  if (sent) {
    app.file_states[file_id] = preview::Requested{};
  } else {
    app.file_states[file_id] = preview::Failed{};
  }
}

}  // namespace

AppTask on_message(App& app, msg::RequestFile m) {
  // A download meant for saving leaves file_states alone, so it neither waits for a preview nor
  // changes one.
  if (m.save) {
    if (!send_command(app, cmd::DownloadFile{m.file_name, m.file_id, true})) {
      app.error_line = "Не удалось запросить файл";
    }
    return {};
  }
  if (m.file_id < 1) return {};
  auto it = app.file_states.find(m.file_id);
  // Only a request still running blocks a new one; a Failed preview can be asked for again this
  // way.
  if (it != app.file_states.end() && std::holds_alternative<preview::Requested>(it->second)) return {};
  mark_preview(app, m.file_id, send_command(app, cmd::DownloadFile{m.file_name, m.file_id, false}));
  return {};
}

void request_image_previews(App& app) {
  for (const ChatMessage& m : app.messages) {
    for (const FileInfo& f : m.files) {
      // Any recorded state skips the file, Failed included, so repeated calls do not retry a
      // broken preview. That is left to RequestFile.
      if (!f.image || f.id <= 0 || app.file_states.contains(f.id)) continue;
      mark_preview(app, f.id, send_command(app, cmd::DownloadFile{f.name, f.id, false}));
    }
  }
}

AppTask on_event(App& app, ev::DownloadResult e) {
  if (e.saved) {
    app.info_line = "Файл сохранён: " + e.saved_path.value_or("");
  } else {
    app.error_line = "Не удалось скачать файл: " + e.error.value_or("");
  }
  return {};
}

AppTask on_event(App& app, ev::ImagePreviewReady e) {
  const std::uint32_t w = e.width;
  const std::uint32_t h = e.height;
  ui::ImageHandle image = checked_image(w, h, std::move(e.pixels));
  if (!image) {
    // A buffer that does not match its size would be read out of bounds when drawn.
    log::warn("app", "превью файла {} отброшено: {}x{} не совпадает с размером данных", e.file_id, w, h);
    app.file_states[e.file_id] = preview::Failed{};
    return {};
  }
  app.file_states[e.file_id] = preview::Ready{std::move(image)};
  return {};
}

AppTask on_event(App& app, ev::ImagePreviewFailed e) {
  // Replaces Requested, which would make RequestFile ignore this file from then on.
  app.file_states[e.file_id] = preview::Failed{};
  return {};
}

}  // namespace qov
