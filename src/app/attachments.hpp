#pragma once
// Attachments of the composer, file downloads and the previews of message images. The queue's own
// operations are in app/attachment_queue.hpp, the rule the screens read (`can_attach`) in app/rules.hpp.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/attachment_queue.hpp"
#include "app/rules.hpp"
#include "app/ui_message.hpp"

namespace qov {

AppTask on_message(App& app, msg::Attachments m);
AppTask on_message(App& app, msg::RequestFile m);

AppTask on_event(App& app, ev::UploadFinished e);
AppTask on_event(App& app, ev::DownloadResult e);
AppTask on_event(App& app, ev::ImagePreviewReady e);
AppTask on_event(App& app, ev::ImagePreviewFailed e);

// Starts the file dialog, or takes a file dropped on the window.
AppTask start_attachment_pick(App& app, std::optional<std::string> dropped_path);
// The pick task's work: the dialog (unless a file was dropped; none without a picker) and the check
// of each file.
att_action::Picked pick_files_task(FilePicker* picker, std::string dialog_id, std::uint64_t generation,
                                   std::int64_t user_id, std::uint64_t pick_id,
                                   std::optional<std::string> dropped_path);
// Hands one taken entry to the worker; a refused hand-over puts the queue back to Pending.
void send_next_attachment(App& app, const std::string& dialog_id, std::uint64_t generation,
                          std::int64_t user_id, const TakenAttachment& taken);
// Asks once for a preview of every image of the open list that has none yet.
void request_image_previews(App& app);

}  // namespace qov
