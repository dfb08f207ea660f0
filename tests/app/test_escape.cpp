/*
 * Checks which message the Escape key stands for in a given state. escape_message() looks at the
 * App and returns one message or nothing, and the table compares only its kind. Several cases set
 * up two rivals at once, so they fail if the order of the rules changes: confirmation, search,
 * pins, mentions, message menu, then reply. The last test sends EscapePressed and checks that the
 * chosen message is carried out.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/app_harness.hpp"

namespace qov {
namespace {

using testing::AppHarness;
using testing::make_user;

// Gives the position of T among the alternatives of UiMessage, so cases can name a message type
// without building its contents. T must be default-constructible, and what the message carries is
// not checked.
template <class T>
constexpr std::size_t pos() {
  return UiMessage(T{}).index();
}
// The largest size_t, which no alternative can have as its index, so it can stand for "no message"
// in the same column.
constexpr std::size_t kNothing = static_cast<std::size_t>(-1);

struct EscapeCase {
  const char* name;
  std::function<void(App&)> setup;
  std::size_t expected;
};

TEST(Escape, FirstMatchingRuleDecides) {
  const std::vector<EscapeCase> cases = {
      {"no overlay, no reply: nothing", [](App&) {}, kNothing},
      {"reply target: cancel reply", [](App& a) { a.reply_to = 5; }, pos<msg::CancelReply>()},
      {"edit with reply: nothing",
       [](App& a) {
         // Reply alone would give CancelReply; the edit target beside it turns Escape into
         // nothing.
         a.reply_to = 5;
         a.edit_target = 6;
       },
       kNothing},
      {"menu open: toggle it closed",
       [](App& a) {
         a.message_menu = {true, 9};
         a.reply_to = 5;
       },
       pos<msg::ToggleMessageMenu>()},
      {"mentions shown before the menu",
       [](App& a) {
         a.message_menu = {true, 9};
         a.mentions.suggestions.push_back({"Анна", 7});
       },
       pos<msg::MentionClose>()},
      {"pins before mentions",
       [](App& a) {
         a.pins_open = true;
         a.mentions.suggestions.push_back({"Анна", 7});
       },
       pos<msg::ClosePins>()},
      {"search before pins",
       [](App& a) {
         a.pins_open = true;
         a.chat_search_open = true;
       },
       pos<msg::CloseChatSearch>()},
      {"confirmation before search",
       [](App& a) {
         a.chat_search_open = true;
         a.pending_confirmation = confirm::LeaveChat{"1"};
       },
       pos<msg::CancelPending>()},
      {"no dialog: nothing even with a reply",
       [](App& a) {
         // The reply is still set, but without an open dialog it must not be acted on.
         a.open_dialog_id.reset();
         a.reply_to = 5;
       },
       kNothing},
      {"personal-folder edit: its cancel",
       [](App& a) {
         a.personal_folders.panel_open = true;
         a.personal_folders.editor = pf_editor::Naming{"x", false};
         // The stamp holds the session and user that a PersonalFolders message has to carry. The
         // next case leaves it out, and then there is no message to send.
         a.personal_folders.stamp = PersonalFolderStamp{"s", 7};
       },
       pos<msg::PersonalFolders>()},
      {"personal-folder edit without stamp: nothing",
       [](App& a) {
         a.personal_folders.panel_open = true;
         a.personal_folders.editor = pf_editor::Naming{"x", false};
       },
       kNothing},
      {"info panel: close it", [](App& a) { a.chat_info_open = true; }, pos<msg::CloseChatInfo>()},
      {"info panel with description edit: nothing",
       [](App& a) {
         a.chat_info_open = true;
         // An open description edit keeps Escape from closing the panel, which alone would give
         // CloseChatInfo.
         a.description_editor.editing = true;
       },
       kNothing},
      {"info panel with removal asked: cancel the removal, not the panel",
       [](App& a) {
         a.chat_info_open = true;
         // Removal and adding are both set, and the question about the removal is answered first.
         a.member_editor.pending_removal = PendingMemberRemoval{};
         a.member_editor.adding = true;
       },
       pos<msg::MembersRemoveCancel>()},
      {"info panel in add mode: cancel adding",
       [](App& a) {
         a.chat_info_open = true;
         a.member_editor.adding = true;
       },
       pos<msg::MembersAddCancel>()},
      {"info panel with a member operation in flight: nothing",
       [](App& a) {
         a.chat_info_open = true;
         // A running operation blocks even the cancelling of add mode, which would otherwise be
         // the result.
         a.member_editor.in_flight = MemberUpdateInFlight{};
         a.member_editor.adding = true;
       },
       kNothing},
      {"forward open: close",
       [](App& a) {
         a.forward.source_message = 4;
         a.chat_info_open = true;
       },
       pos<msg::ForwardClose>()},
      {"forward with recipient: back",
       [](App& a) {
         a.forward.source_message = 4;
         a.forward.recipient = ForwardCandidate{"2", "Чат", false};
       },
       pos<msg::ForwardBack>()},
      {"new chat before forward",
       [](App& a) {
         a.new_chat_open = true;
         a.forward.source_message = 4;
       },
       pos<msg::NewChatClose>()},
      {"sign-in screen: nothing",
       [](App& a) {
         // Without a signed-in user even the open new-chat window does not react.
         a.own_user.reset();
         a.new_chat_open = true;
       },
       kNothing},
  };
  // The App is built anew for each case, signed in and with a dialog open, so a setup only states
  // what differs from that. It runs after start() and can therefore also take the user or the
  // dialog away.
  for (const EscapeCase& c : cases) {
    AppHarness h;
    h.init.own_user = make_user(7, "Анна");
    h.init.open_dialog_id = std::string("1");
    h.start();
    c.setup(*h.app);
    const std::optional<UiMessage> m = escape_message(*h.app);
    EXPECT_EQ(m ? m->index() : kNothing, c.expected) << c.name;
  }
}

TEST(Escape, ActsOnTheMessageItStandsFor) {
  AppHarness h;
  h.init.own_user = make_user(7, "Анна");
  h.init.open_dialog_id = std::string("1");
  h.start();
  h.app->reply_to = 5;
  h.step(msg::EscapePressed{});
  EXPECT_FALSE(h.app->reply_to);
  // The first press used up the reply, so this one finds no rule that applies and must leave the
  // state alone.
  h.step(msg::EscapePressed{});  // nothing left to close
  EXPECT_FALSE(h.app->reply_to);
}

}  // namespace
}  // namespace qov
