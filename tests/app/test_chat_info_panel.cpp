/*
 * Checks how the information panel of the open chat asks for its data and which answers it
 * accepts. Opening it marks the information as requested and sends LoadChatInfo;
 * ev::ChatInfoLoaded then fills chat_info, the members and the member editor. An answer for a
 * dialog that is not open, or not yet confirmed, is ignored. A failed one leaves the old
 * information on show but takes away the loaded state of the editor.
 */
#include <gtest/gtest.h>

#include "app/chat_info_panel.hpp"
#include "chat_fixture.hpp"

namespace qov {
namespace {

using testing::ChatHarness;
using testing::group_info;
using testing::group_members;

TEST(ChatInfoPanel, OpeningAsksForFreshInformationAndKeepsTheOldUntilItArrives) {
  ChatHarness h;
  h.open_group();
  h.commands->clear();
  // The group is already loaded by now, so closing and opening again shows what happens to
  // information that is there. The members and the editor are reset at once, while chat_info
  // stays.
  h.step(msg::CloseChatInfo{});
  h.step(msg::OpenChatInfo{});
  EXPECT_TRUE(h.app->chat_info_open);
  EXPECT_TRUE(h.app->chat_info_requested);
  EXPECT_TRUE(h.app->chat_info) << "the previous information stays until the answer";
  EXPECT_TRUE(h.app->members.empty());
  EXPECT_FALSE(h.app->member_editor.loaded);
  EXPECT_EQ(h.commands->of<cmd::LoadChatInfo>(), std::vector<cmd::LoadChatInfo>{{"chat5"}});
  h.load_info(group_info(), group_members());
  EXPECT_FALSE(h.app->chat_info_requested);
  EXPECT_EQ(h.app->members.size(), 3u);
  EXPECT_TRUE(h.app->member_editor.loaded && h.app->member_editor.complete);
}

TEST(ChatInfoPanel, WithoutAnOpenDialogNothingIsSentAndThePanelStaysLoading) {
  ChatHarness h;
  h.step(msg::OpenChatInfo{});
  // The flag is set even though no command goes out, so it does not prove that an answer is on its
  // way.
  EXPECT_TRUE(h.app->chat_info_requested);
  EXPECT_EQ(h.commands->count<cmd::LoadChatInfo>(), 0u);
}

TEST(ChatInfoPanel, InformationOfALeftDialogOrAnEarlierSwitchChangesNothing) {
  ChatHarness h;
  h.open_group();
  const std::optional<ChatInfo> before = h.app->chat_info;
  ChatInfo other = group_info("Чужая");
  other.dialog_id = "chat6";
  // chat5 is open, so a complete and valid answer for chat6 is not taken over.
  h.event(ev::ChatInfoLoaded{other, "chat6", {}, std::nullopt, std::nullopt});
  EXPECT_EQ(h.app->chat_info, before);
  // The switch to chat6 is not confirmed yet: even its own information waits.
  h.step(msg::OpenDialog{"chat6"});
  h.event(ev::ChatInfoLoaded{other, "chat6", {}, std::nullopt, std::nullopt});
  EXPECT_FALSE(h.app->chat_info);
}

TEST(ChatInfoPanel, AFailedLoadKeepsTheInformationButRefusesManagement) {
  ChatHarness h;
  h.open_group();
  h.event(ev::ChatInfoLoaded{ChatInfo{}, "chat5", {}, std::nullopt, std::string("Нет связи")});
  EXPECT_EQ(h.app->chat_info_error, "Нет связи");
  EXPECT_EQ(h.app->chat_info->title, "Команда");
  EXPECT_FALSE(h.app->member_editor.loaded);
  ChatInfo broken = group_info();
  // An answer without an error text but with chat id 0 counts as a failed load and gets a general
  // text.
  broken.chat_id = 0;
  h.event(ev::ChatInfoLoaded{broken, "chat5", {}, std::nullopt, std::nullopt});
  EXPECT_EQ(h.app->chat_info_error, "Не удалось получить информацию о чате");
}

TEST(ChatInfoPanel, InformationOfAReadOnlyChatDiscardsAHeldRecording) {
  ChatHarness h;
  h.open_group();
  h.app->recording = RecordingEvent{"chat5", RecordingSaved{}, 1};
  ChatInfo info = group_info();
  info.can_post = false;
  info.read_only = true;
  // Earlier steps may already have cancelled the recorder, so only the increase by one is checked.
  const int cancels = h.media->recorder_cancels;
  h.load_info(info, group_members());
  EXPECT_FALSE(h.app->recording);
  EXPECT_EQ(h.media->recorder_cancels, cancels + 1);
  EXPECT_EQ(h.app->error_line, "Чат только для чтения: запись остановлена");
}

TEST(ChatInfoPanel, PresenceOfAPersonalDialogIsReadFromItsInformation) {
  struct Case {
    const char* dialog;
    bool present;
  };
  // The presence always belongs to user 15, so the dialog id decides: "15" and "+15" both read as
  // 15, while "x15" is no number and shows no presence.
  for (const Case c : {Case{"15", true}, Case{"+15", true}, Case{"x15", false}}) {
    ChatHarness h;
    Chat chat = testing::make_chat(c.dialog, 40);
    chat.kind = "user";
    h.event(ev::ChatsLoaded{{chat}});
    h.open_dialog(c.dialog);
    ChatInfo info;
    info.dialog_id = c.dialog;
    info.chat_id = 3;
    info.kind = "user";
    info.presence = UserPresence{15, 1, std::nullopt};
    h.event(ev::ChatInfoLoaded{info, c.dialog, {}, std::nullopt, std::nullopt});
    EXPECT_EQ(h.app->dialog_presence.has_value(), c.present) << c.dialog;
    if (c.present) {
      EXPECT_EQ(h.app->dialog_presence->user_id, 15) << c.dialog;
    }
  }
}

}  // namespace
}  // namespace qov
