#pragma once
// The attachment queue of the composer, its actions, and the preview states of message images.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "ui/image.hpp"
#include "worker/attached_file.hpp"

namespace qov {

namespace attachment {
struct Pending {
  friend bool operator==(const Pending&, const Pending&) = default;
};
struct Sending {
  std::uint64_t upload_id = 0;
  friend bool operator==(const Sending&, const Sending&) = default;
};
struct Failed {
  std::string error;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace attachment

using AttachmentEntryState = std::variant<attachment::Pending, attachment::Sending, attachment::Failed>;

struct AttachmentEntry {
  AttachedFile file;
  AttachmentEntryState state;
  std::uint64_t entry_id = 0;
  friend bool operator==(const AttachmentEntry&, const AttachmentEntry&) = default;
};

struct AttachmentQueue {
  std::vector<AttachmentEntry> entries;  // at most 20, in the order added
  std::optional<std::string> status;
  std::set<std::uint64_t> picks_in_flight;
  // Pick, entry and upload ids are drawn from it; every removal and clearing raises it too, so
  // its value names the state of the queue.
  std::uint64_t counter = 0;
  friend bool operator==(const AttachmentQueue&, const AttachmentQueue&) = default;
};

// One checked file, or the refusal text of a file that failed the check.
using PickedFile = std::variant<AttachedFile, std::string>;

namespace att_action {
struct Pick {};
struct Picked {
  std::string dialog_id;
  std::uint64_t generation = 0;
  std::int64_t user_id = 0;
  std::uint64_t pick_id = 0;
  std::vector<PickedFile> results;
};
struct Remove {
  std::uint64_t entry_id = 0;
};
struct CancelRest {};
struct Send {
  std::uint64_t counter = 0;  // as the view saw it
};
}  // namespace att_action

using AttachmentAction = std::variant<att_action::Pick, att_action::Picked, att_action::Remove,
                                      att_action::CancelRest, att_action::Send>;

namespace preview {
struct Requested {};
struct Ready {
  ui::ImageHandle image;
};
struct Failed {};
}  // namespace preview

using FilePreviewState = std::variant<preview::Requested, preview::Ready, preview::Failed>;

}  // namespace qov
