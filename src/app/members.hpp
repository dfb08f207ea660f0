#pragma once
// Adding and excluding group members.
#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

AppTask on_message(App& app, msg::MembersAddStart m);
AppTask on_message(App& app, msg::MembersAddCancel m);
AppTask on_message(App& app, msg::MembersSearchChanged m);
AppTask on_message(App& app, msg::MembersToggleCandidate m);
AppTask on_message(App& app, msg::MembersAddConfirm m);
AppTask on_message(App& app, msg::MembersAskRemove m);
AppTask on_message(App& app, msg::MembersRemoveConfirm m);
AppTask on_message(App& app, msg::MembersRemoveCancel m);

AppTask on_event(App& app, ev::MemberSearchResults e);
AppTask on_event(App& app, ev::MembersChanged e);

// Clears the editor completely; only the two counters keep their values.
void reset_member_editor(MemberEditor& editor);

}  // namespace qov
