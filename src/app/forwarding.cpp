#include "app/forwarding.hpp"

namespace qov {

AppTask on_message(App&, msg::ForwardOpen) {
  return {};
}
AppTask on_message(App&, msg::ForwardClose) {
  return {};
}
AppTask on_message(App&, msg::ForwardFilterChanged) {
  return {};
}
AppTask on_message(App&, msg::ForwardSearchChanged) {
  return {};
}
AppTask on_message(App&, msg::ForwardSearch) {
  return {};
}
AppTask on_message(App&, msg::ForwardPickRecipient) {
  return {};
}
AppTask on_message(App&, msg::ForwardSend) {
  return {};
}
AppTask on_message(App&, msg::ForwardBack) {
  return {};
}

AppTask on_event(App&, ev::ForwardResult) {
  return {};
}
AppTask on_event(App&, ev::ForwardCandidates) {
  return {};
}

void close_forward_state(ForwardState& state) {
  ForwardState fresh;
  fresh.request_key = state.request_key;
  fresh.next_key = state.next_key;
  state = std::move(fresh);
}

}  // namespace qov
