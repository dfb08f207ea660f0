#include "app/attachments.hpp"

#include "app/commands.hpp"

namespace qov {

AppTask on_message(App&, msg::Attachments) {
  return {};
}
AppTask on_message(App&, msg::RequestFile) {
  return {};
}

AppTask on_event(App&, ev::UploadFinished) {
  return {};
}
AppTask on_event(App&, ev::DownloadResult) {
  return {};
}
AppTask on_event(App&, ev::ImagePreviewReady) {
  return {};
}
AppTask on_event(App&, ev::ImagePreviewFailed) {
  return {};
}

AppTask start_attachment_pick(App&, std::optional<std::string>) {
  return {};
}

void clear_attachments(AttachmentQueue& queue) {
  ++queue.counter;
  queue.picks_in_flight.clear();
  std::erase_if(queue.entries, [](const AttachmentEntry& e) {
    return !std::holds_alternative<attachment::Sending>(e.state);
  });
  queue.status.reset();
}

void request_image_previews(App& app) {
  for (const ChatMessage& m : app.messages) {
    for (const FileInfo& f : m.files) {
      if (!f.image || f.id <= 0 || app.file_states.contains(f.id)) continue;
      const bool sent = send_command(app, cmd::DownloadFile{f.name, f.id, false});
      if (sent) {
        app.file_states[f.id] = preview::Requested{};
      } else {
        app.file_states[f.id] = preview::Failed{};
      }
    }
  }
}

}  // namespace qov
