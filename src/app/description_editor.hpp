#pragma once
// Editing the description of a group chat. The editor's content is `App::description_text`.
#include <cstdint>
#include <optional>
#include <string>

namespace qov {

struct DescriptionSaveInFlight {
  std::string dialog_id;
  std::uint64_t request_id = 0;
  std::uint64_t generation = 0;
  friend bool operator==(const DescriptionSaveInFlight&, const DescriptionSaveInFlight&) = default;
};

struct DescriptionEditor {
  std::string text;
  std::optional<DescriptionSaveInFlight> in_flight;
  std::optional<std::string> error;
  std::uint64_t request_counter = 0;  // only grows
  bool editing = false;
  friend bool operator==(const DescriptionEditor&, const DescriptionEditor&) = default;
};

}  // namespace qov
