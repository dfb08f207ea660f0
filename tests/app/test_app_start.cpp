/*
 * Checks the state the application has right after its start, then its key bindings and the codes
 * of its messages. A start test fills the harness's init first and calls start() after that,
 * because the start reads those values. It then looks at the application state and at the fakes,
 * which record the commands, history users and avatar addresses asked for. Window queries and
 * scrolling are found as effects in the returned task.
 */
#include <gtest/gtest.h>

#include "app/marker_slot.hpp"
#include "support/app_harness.hpp"

namespace qov {
namespace {

using testing::AppHarness;
using testing::make_chat;
using testing::make_message;
using testing::make_user;

// The cached list holds only user 2, so a size of 2 shows that the own user was added beside him
// and replaced nobody. With a cached own user the folders are refreshed as well.
TEST(AppStart, CachedOwnUserMissingFromUsersIsAddedAndHistoryIsToldTheAccount) {
  AppHarness h;
  h.init.users = {make_user(2, "Пётр")};
  h.init.own_user = make_user(7, "Анна");
  h.start();
  ASSERT_TRUE(h.app->own_user);
  EXPECT_EQ(h.app->own_user->id, 7);
  EXPECT_EQ(h.app->users.at(7).name, "Анна");
  EXPECT_EQ(h.app->users.size(), 2u);
  EXPECT_EQ(h.history->users, (std::vector<std::optional<std::int64_t>>{7}));
  EXPECT_EQ(h.commands->count<cmd::RefreshFolders>(), 1u);
}

TEST(AppStart, FallbackOwnUserIsShownButNotAddedToUsers) {
  AppHarness h;
  h.init.fallback_own_user = make_user(9, "Пользователь 9");
  h.start();
  ASSERT_TRUE(h.app->own_user);
  EXPECT_EQ(h.app->own_user->id, 9);
  EXPECT_FALSE(h.app->users.contains(9));
  EXPECT_EQ(h.history->users, (std::vector<std::optional<std::int64_t>>{9}));
}

TEST(AppStart, WithoutSessionNoFolderRefreshAndHistoryHasNoUser) {
  AppHarness h;
  h.start();
  EXPECT_FALSE(h.app->own_user);
  EXPECT_EQ(h.commands->count<cmd::RefreshFolders>(), 0u);
  // The history is still told once, with no user, rather than not being called at all.
  EXPECT_EQ(h.history->users, (std::vector<std::optional<std::int64_t>>{std::nullopt}));
}

// Both texts are set, and the login state has room for one. The settings error decides the state
// itself, NeedsSetup instead of Idle.
TEST(AppStart, SettingsErrorWinsOverTheStartupNote) {
  AppHarness h;
  h.init.settings_error = std::string("нет QOV_OAUTH_PORTAL");
  h.init.startup_note = std::string("кэш недоступен");
  h.start();
  EXPECT_EQ(h.app->login_state, LoginState(login::NeedsSetup{"нет QOV_OAUTH_PORTAL"}));
}

TEST(AppStart, StartupNoteIsShownUnderTheSignInButton) {
  AppHarness h;
  h.init.startup_note = std::string("кэш недоступен");
  h.start();
  EXPECT_EQ(h.app->login_state, LoginState(login::Idle{"кэш недоступен"}));
}

// The number of preloaded messages is the only hint whether older ones exist: 50 turn more_history
// on, 49 leave it off. The view scrolls to the end in both cases.
TEST(AppStart, FiftyPreloadedMessagesOfferOlderHistoryAndFortyNineDoNot) {
  for (int n : {49, 50}) {
    AppHarness h;
    h.init.open_dialog_id = std::string("5");
    for (int i = 1; i <= n; ++i) h.init.messages.push_back(make_message("5", i, 5, "m"));
    AppTask t = h.start();
    EXPECT_EQ(h.app->more_history, n == 50) << n;
    EXPECT_TRUE(testing::scrolls_to_end(t));
  }
}

// Two bumps put the generation at 2, and the preloaded dialog must carry that same number. It
// counts as entered already, so no EnterDialog command goes out.
TEST(AppStart, PreloadedDialogCountsAsSwitchedAtTheCurrentGeneration) {
  AppHarness h;
  h.generation.bump();
  h.generation.bump();
  h.init.open_dialog_id = std::string("5");
  h.start();
  EXPECT_EQ(h.app->dialog_open, (DialogOpenState{std::nullopt, "5", 2, false, false}));
  EXPECT_EQ(h.commands->count<cmd::EnterDialog>(), 0u);
}

// The wish to open the information panel is dropped when there is no dialog to show it for, and no
// load is sent.
TEST(AppStart, OpenInfoNeedsAnOpenDialog) {
  AppHarness without;
  without.init.env.open_info = true;
  without.start();
  EXPECT_FALSE(without.app->chat_info_open);
  EXPECT_EQ(without.commands->count<cmd::LoadChatInfo>(), 0u);

  AppHarness with;
  with.init.env.open_info = true;
  with.init.open_dialog_id = std::string("chat3");
  with.start();
  EXPECT_TRUE(with.app->chat_info_open);
  EXPECT_TRUE(with.app->chat_info_requested);
  EXPECT_EQ(with.commands->of<cmd::LoadChatInfo>().at(0).dialog_id, "chat3");
}

// The newest chat comes first, so the times 10, 30, 20 give the order "2", "3", "1". Avatars are
// requested in that sorted order, and chat "2" has no address and is left out.
TEST(AppStart, ChatsAreSortedAndTheirAvatarsRequested) {
  AppHarness h;
  h.init.chats = {make_chat("1", 10, "https://a/1.png"), make_chat("2", 30),
                  make_chat("3", 20, "https://a/3.png")};
  h.start();
  ASSERT_EQ(h.app->chats.size(), 3u);
  EXPECT_EQ(h.app->chats[0].dialog_id, "2");
  EXPECT_EQ(h.app->chats[1].dialog_id, "3");
  EXPECT_EQ(h.avatars->urls, (std::vector<std::string>{"https://a/3.png", "https://a/1.png"}));
}

TEST(AppStart, BootAsksForTheWindowHandleAndScale) {
  AppHarness h;
  AppTask t = h.start();
  int handle = 0, scale = 0;
  for (const auto& e : t.effects) {
    handle += std::holds_alternative<AppTask::QueryWindowHandle>(e) ? 1 : 0;
    scale += std::holds_alternative<AppTask::QueryScaleFactor>(e) ? 1 : 0;
  }
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(scale, 1);
  EXPECT_FALSE(testing::scrolls_to_end(t));  // no open dialog
}

// The path is reached without an application object and keeps its first value; a later attempt
// returns false and changes nothing. A test that stored another path earlier in the same process
// would make this one fail.
TEST(AppStart, MarkerPathIsStoredOnce) {
  AppHarness h;
  h.init.marker_path = std::string("/tmp/first");
  h.start();
  EXPECT_EQ(marker_path(), "/tmp/first");
  EXPECT_FALSE(set_marker_path_once("/tmp/second"));
  EXPECT_EQ(marker_path(), "/tmp/first");
}

// Escape counts on press, without Shift and not as a key repeat. Enter counts on release, even
// with Shift held.
TEST(AppKeys, EscapeWithoutModifiersAndEnterReleaseAreTheOnlyGlobalKeys) {
  using ui::Key;
  using ui::KeyEvent;
  const auto ev = [](KeyEvent::Kind k, Key key, bool shift = false, bool repeat = false) {
    KeyEvent e;
    e.kind = k;
    e.key = key;
    e.modifiers.shift = shift;
    e.repeat = repeat;
    return e;
  };
  // Messages are told apart by their position in the UiMessage variant, so putting an alternative
  // ahead of them changes the 1 and 8 expected below.
  const auto is = [](std::optional<UiMessage> m, std::size_t index) { return m && m->index() == index; };
  EXPECT_TRUE(is(global_key_listener(ev(KeyEvent::Kind::Pressed, Key::Escape)), 1));
  EXPECT_FALSE(global_key_listener(ev(KeyEvent::Kind::Pressed, Key::Escape, true)));
  EXPECT_FALSE(global_key_listener(ev(KeyEvent::Kind::Pressed, Key::Escape, false, true)));
  EXPECT_TRUE(is(global_key_listener(ev(KeyEvent::Kind::Released, Key::Enter, true)), 8));
  EXPECT_FALSE(global_key_listener(ev(KeyEvent::Kind::Pressed, Key::Enter)));
}

// Enter sends only while the composer has the focus; without it the key is ignored. With Shift it
// keeps the default binding, which is what breaks the line.
TEST(AppKeys, ComposerEnterSendsShiftEnterBreaksArrowsMoveMentionsOnlyWhileShown) {
  AppHarness h;
  h.start();
  using B = ui::Binding<UiMessage>;
  const auto press = [](ui::Key k, bool shift = false, bool focused = true) {
    ui::KeyPress p;
    p.key = k;
    p.modifiers.shift = shift;
    p.focused = focused;
    return p;
  };
  B enter = composer_key_binding(*h.app, press(ui::Key::Enter));
  ASSERT_EQ(enter.kind, B::Kind::Custom);
  EXPECT_TRUE(std::holds_alternative<msg::EnterPressed>(*enter.message));
  EXPECT_EQ(composer_key_binding(*h.app, press(ui::Key::Enter, true)).kind, B::Kind::Default);
  EXPECT_EQ(composer_key_binding(*h.app, press(ui::Key::Enter, false, false)).kind, B::Kind::Ignore);
  EXPECT_EQ(composer_key_binding(*h.app, press(ui::Key::ArrowDown)).kind, B::Kind::Default);
  // One suggestion is enough to turn the plain arrows from moving the cursor into moving through
  // the mentions. Shift with an arrow keeps the default even then.
  h.app->mentions.suggestions.push_back({"Анна", 7});
  B down = composer_key_binding(*h.app, press(ui::Key::ArrowDown));
  ASSERT_EQ(down.kind, B::Kind::Custom);
  EXPECT_TRUE(std::holds_alternative<msg::MentionNext>(*down.message));
  B up = composer_key_binding(*h.app, press(ui::Key::ArrowUp));
  EXPECT_TRUE(std::holds_alternative<msg::MentionPrev>(*up.message));
  EXPECT_EQ(composer_key_binding(*h.app, press(ui::Key::ArrowUp, true)).kind, B::Kind::Default);
}

// A worker event takes the code of the event inside it, here 31, not one for the wrapper. The
// other messages are numbered by position, so these fixed values catch a change in the order of
// the alternatives.
TEST(UiMessageCatalogue, CodesFollowTheWorkerEventNumberingThenThePosition) {
  EXPECT_EQ(ui_message_code(msg::WorkerEvent{ev::SessionExpired{"x"}}), 31u);
  EXPECT_EQ(ui_message_code(msg::EscapePressed{}), 50u);
  EXPECT_EQ(ui_message_code(msg::RecordListen{}), 149u);
}

}  // namespace
}  // namespace qov
