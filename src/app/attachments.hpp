#pragma once
// Attachments of the composer, file downloads and the previews of message images.
#include "app/app.hpp"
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
// Drops everything not being sent; the entry being sent stays until its result.
void clear_attachments(AttachmentQueue& queue);
// Asks once for a preview of every image of the open list that has none yet.
void request_image_previews(App& app);

}  // namespace qov
