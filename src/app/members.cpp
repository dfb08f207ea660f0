#include "app/members.hpp"

namespace qov {

AppTask on_message(App&, msg::MembersAddStart) {
  return {};
}
AppTask on_message(App&, msg::MembersAddCancel) {
  return {};
}
AppTask on_message(App&, msg::MembersSearchChanged) {
  return {};
}
AppTask on_message(App&, msg::MembersToggleCandidate) {
  return {};
}
AppTask on_message(App&, msg::MembersAddConfirm) {
  return {};
}
AppTask on_message(App&, msg::MembersAskRemove) {
  return {};
}
AppTask on_message(App&, msg::MembersRemoveConfirm) {
  return {};
}
AppTask on_message(App&, msg::MembersRemoveCancel) {
  return {};
}

AppTask on_event(App&, ev::MemberSearchResults) {
  return {};
}
AppTask on_event(App&, ev::MembersChanged) {
  return {};
}

void reset_member_editor(MemberEditor& editor) {
  MemberEditor fresh;
  fresh.search_seq = editor.search_seq;
  fresh.update_seq = editor.update_seq;
  editor = std::move(fresh);
}

}  // namespace qov
