#pragma once
// Adding and excluding group members: the editor's operations (each checked with the member rules
// before anything is sent), the handlers of the members view and the worker's answers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

// What an editor operation gives: nothing, a command to send, or a refusal text.
using MemberStep = std::variant<std::monostate, WorkerCommand, std::string>;

// ---- editor operations ----

std::optional<std::string> begin_member_addition(MemberEditor& editor, const ChatInfo& info, bool lock);
MemberStep member_search_command(MemberEditor& editor, const std::string& dialog_id, std::uint64_t generation,
                                 std::string text, const ChatInfo& info, bool lock);
void toggle_candidate(MemberEditor& editor, const User& user, const ChatInfo& info,
                      std::span<const ChatMember> members, std::int64_t own_user_id);
MemberStep member_addition_command(MemberEditor& editor, const ChatInfo& info,
                                   std::span<const ChatMember> members, std::int64_t own_user_id, bool lock,
                                   const std::string& dialog_id, std::uint64_t generation);
std::optional<std::string> prepare_member_removal(MemberEditor& editor, const ChatInfo& info,
                                                  std::span<const ChatMember> members,
                                                  std::int64_t own_user_id, bool lock,
                                                  const std::string& dialog_id, std::uint64_t generation,
                                                  std::int64_t user_id);
MemberStep member_removal_command(MemberEditor& editor, const ChatInfo& info,
                                  std::span<const ChatMember> members, std::int64_t own_user_id, bool lock,
                                  const std::string& dialog_id, std::uint64_t generation);
// Leaves adding mode and drops a removal; what is in flight and the list flags stay.
void close_member_editor(MemberEditor& editor);
// The shown member list can no longer be trusted: management waits for the next load.
void invalidate_member_editor(MemberEditor& editor);
// Clears the editor completely; only the two counters keep their values.
void reset_member_editor(MemberEditor& editor);
void revalidate_member_editor(MemberEditor& editor, const ChatInfo& info, std::span<const ChatMember> members,
                              bool loaded, bool complete, std::int64_t own_user_id, bool lock,
                              const std::string& open_dialog_id, std::uint64_t generation);
// Takes the results when they answer the current search; otherwise they are dropped.
void apply_member_search(MemberEditor& editor, ev::MemberSearchResults event,
                         const std::string& open_dialog_id, std::uint64_t generation);
// The answer to the update in flight, which it clears; none when the event answers something else.
std::optional<ev::MembersChanged> take_member_update(MemberEditor& editor, ev::MembersChanged event,
                                                     const std::string& open_dialog_id,
                                                     std::uint64_t generation);

// ---- application operations ----

// The own user's id, 0 when nobody is signed in.
std::int64_t own_user_id(const App& app);
void set_member_error(App& app, std::string text);
// Called whenever new chat information was taken.
void refresh_member_editor(App& app, bool loaded, bool complete);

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

}  // namespace qov
