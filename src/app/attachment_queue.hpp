#pragma once
// The operations of the attachment queue. One counter numbers picks, entries and uploads and also
// moves on every removal and clearing, so a report or a view built for an earlier queue is known.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/attachment_state.hpp"

namespace qov {

// "До 20 файлов за раз".
std::string attachment_limit_text();

// A new pick id, or none (with the reason as the status text, or none while an upload runs).
std::optional<std::uint64_t> reserve_pick(AttachmentQueue& queue);
// Releases the pick and queues its checked files; a report of a pick no longer in flight is dropped.
void add_attachments(AttachmentQueue& queue, std::uint64_t pick_id, std::span<const PickedFile> results);
// Refused while an upload runs.
bool remove_attachment(AttachmentQueue& queue, std::uint64_t entry_id);
// Drops everything not being sent; the entry being sent stays until its result.
void clear_attachments(AttachmentQueue& queue);

struct TakenAttachment {
  std::uint64_t upload_id = 0;
  AttachedFile file;
};
// Marks the first Pending entry Sending under a new upload id.
std::optional<TakenAttachment> take_next_attachment(AttachmentQueue& queue);
// Applies an upload's outcome to its entry: gone on success, Failed with the text otherwise.
void finish_attachment(AttachmentQueue& queue, std::uint64_t upload_id,
                       const std::optional<std::string>& error);
// Every Sending entry goes back to Pending.
void pause_attachments(AttachmentQueue& queue, std::string status);

bool attachment_sending(const AttachmentQueue& queue);
bool has_sending_upload(const AttachmentQueue& queue, std::uint64_t upload_id);

}  // namespace qov
