#include "worker/search_pins.hpp"

#include "util/log.hpp"

namespace qov {

void handle_search_in_chat(WorkerState&, const cmd::SearchInChat&) {
  log::debug("worker", "SearchInChat: not handled yet");
}

void handle_load_message_context(WorkerState&, const cmd::LoadMessageContext&) {
  log::debug("worker", "LoadMessageContext: not handled yet");
}

void handle_set_message_pin(WorkerState&, const cmd::SetMessagePin&) {
  log::debug("worker", "SetMessagePin: not handled yet");
}

void handle_load_pins(WorkerState&, const cmd::LoadPins&) {
  log::debug("worker", "LoadPins: not handled yet");
}

}  // namespace qov
