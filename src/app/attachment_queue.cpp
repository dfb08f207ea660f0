/*
 * Keeps the composer's files in order and moves each entry between Pending, Sending and Failed. A
 * pick is reserved first and its results are added later under the same id; sending takes the
 * first Pending entry and finishes it by its upload id. The counter is raised before each id is
 * drawn, so picks, entries and uploads never share a number. Handing a taken entry to the worker
 * is left to the caller.
 */
#include "app/attachment_queue.hpp"

#include <algorithm>

#include "app/rules.hpp"

namespace qov {

std::string attachment_limit_text() {
  return "До " + std::to_string(kMaxAttachments) + " файлов за раз";
}

bool attachment_sending(const AttachmentQueue& queue) {
  return std::any_of(queue.entries.begin(), queue.entries.end(), [](const AttachmentEntry& e) {
    return std::holds_alternative<attachment::Sending>(e.state);
  });
}

bool has_sending_upload(const AttachmentQueue& queue, std::uint64_t upload_id) {
  return std::any_of(queue.entries.begin(), queue.entries.end(), [&](const AttachmentEntry& e) {
    const auto* s = std::get_if<attachment::Sending>(&e.state);
    return s != nullptr && s->upload_id == upload_id;
  });
}

std::optional<std::uint64_t> reserve_pick(AttachmentQueue& queue) {
  if (attachment_sending(queue)) return std::nullopt;
  // With another pick still in flight the old status is kept, as it may not have been read yet.
  if (queue.picks_in_flight.empty()) queue.status.reset();
  // A pick counts as one file here, since its real number is unknown: at a limit of 20, 18 entries
  // and 2 picks refuse a third. One pick may bring many files, so add_attachments checks the limit
  // again.
  if (queue.entries.size() + queue.picks_in_flight.size() >= kMaxAttachments) {
    queue.status = attachment_limit_text();
    return std::nullopt;
  }
  const std::uint64_t id = ++queue.counter;
  queue.picks_in_flight.insert(id);
  return id;
}

void add_attachments(AttachmentQueue& queue, std::uint64_t pick_id, std::span<const PickedFile> results) {
  if (queue.picks_in_flight.erase(pick_id) == 0) return;
  for (const PickedFile& r : results) {
    if (const auto* refusal = std::get_if<std::string>(&r)) {
      // There is a single status line, so the last refusal or duplicate replaces the earlier ones.
      queue.status = *refusal;
      continue;
    }
    const AttachedFile& file = std::get<AttachedFile>(r);
    if (queue.entries.size() >= kMaxAttachments) {
      queue.status = attachment_limit_text();
      // Ends the whole report: later files and their refusal texts are dropped, and the limit text
      // stays as the status.
      return;
    }
    // Native path comparison, component by component: on Windows both separators are one, while
    // on Linux a backslash is part of a file name and must not make two files equal.
    const bool queued = std::any_of(queue.entries.begin(), queue.entries.end(),
                                    [&](const AttachmentEntry& e) { return e.file.path == file.path; });
    if (queued) {
      queue.status = file.name + " уже в очереди";
      continue;
    }
    queue.entries.push_back(AttachmentEntry{file, attachment::Pending{}, ++queue.counter});
  }
}

bool remove_attachment(AttachmentQueue& queue, std::uint64_t entry_id) {
  if (attachment_sending(queue)) return false;
  std::erase_if(queue.entries, [&](const AttachmentEntry& e) { return e.entry_id == entry_id; });
  queue.status.reset();
  // Raised even when no entry had this id. A Send built from the earlier view then carries an old
  // counter, and send_queue drops it.
  ++queue.counter;
  return true;
}

void clear_attachments(AttachmentQueue& queue) {
  ++queue.counter;
  // With their ids forgotten, add_attachments ignores the reports of these picks when they arrive.
  queue.picks_in_flight.clear();
  std::erase_if(queue.entries, [](const AttachmentEntry& e) {
    return !std::holds_alternative<attachment::Sending>(e.state);
  });
  queue.status.reset();
}

std::optional<TakenAttachment> take_next_attachment(AttachmentQueue& queue) {
  auto it = std::find_if(queue.entries.begin(), queue.entries.end(), [](const AttachmentEntry& e) {
    return std::holds_alternative<attachment::Pending>(e.state);
  });
  if (it == queue.entries.end()) return std::nullopt;
  const std::uint64_t upload_id = ++queue.counter;
  it->state = attachment::Sending{upload_id};
  return TakenAttachment{upload_id, it->file};
}

void finish_attachment(AttachmentQueue& queue, std::uint64_t upload_id,
                       const std::optional<std::string>& error) {
  for (auto it = queue.entries.begin(); it != queue.entries.end(); ++it) {
    const auto* s = std::get_if<attachment::Sending>(&it->state);
    if (s == nullptr || s->upload_id != upload_id) continue;
    if (error) {
      it->state = attachment::Failed{*error};
    } else {
      // Erasing invalidates the iterator; the return below leaves the loop before it could be
      // advanced.
      queue.entries.erase(it);
    }
    return;
  }
}

void pause_attachments(AttachmentQueue& queue, std::string status) {
  for (AttachmentEntry& e : queue.entries) {
    // The upload id goes with the Sending state, so a late result for it no longer passes
    // has_sending_upload.
    if (std::holds_alternative<attachment::Sending>(e.state)) e.state = attachment::Pending{};
  }
  queue.status = std::move(status);
}

}  // namespace qov
