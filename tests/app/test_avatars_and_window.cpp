/*
 * Checks how the application requests and keeps avatars, how far the chat list is shown, where the
 * window position is saved, which links are opened and how the status lines are cleared. Each test
 * starts an AppHarness, feeds it messages through step() and worker events through event(), then
 * reads the state or what the fakes recorded. Tests that supply window callbacks put them into
 * h.init.env before start(). Avatars live in avatar_images under their URL, with an entry that
 * stays pending until a usable picture arrives.
 */
#include <gtest/gtest.h>

#include "app/avatars.hpp"
#include "support/app_harness.hpp"

namespace qov {
namespace {

using testing::AppHarness;
using testing::make_chat;
using testing::make_user;

TEST(Avatars, OneRequestPerUrlNoneForEmptyAndNothingOnReload) {
  AppHarness h;
  h.start();
  // Chats 1 and 2 share one URL and chat 3 has none, so three chats lead to a single request.
  const std::vector<Chat> chats = {make_chat("1", 3, "https://a/x.png"), make_chat("2", 2, "https://a/x.png"),
                                   make_chat("3", 1)};
  h.event(ev::ChatsLoaded{chats});
  EXPECT_EQ(h.avatars->urls, (std::vector<std::string>{"https://a/x.png"}));
  EXPECT_EQ(h.app->avatar_images.size(), 1u);
  EXPECT_TRUE(h.app->avatar_images.at("https://a/x.png").pending());
  // The picture has not arrived yet, and a reload during the wait must not ask for it a second
  // time.
  h.event(ev::ChatsLoaded{chats});
  EXPECT_EQ(h.avatars->urls.size(), 1u);
}

TEST(Avatars, AtMostEightyUrlsPerRunAcrossSignOut) {
  AppHarness h;
  h.start();
  std::vector<Chat> chats;
  // 85 different URLs are 5 more than the limit; the last one, number 84, gets no request and no
  // entry either.
  for (int i = 0; i < 85; ++i)
    chats.push_back(make_chat(std::to_string(i), 100 - i, "https://a/" + std::to_string(i)));
  h.event(ev::ChatsLoaded{chats});
  EXPECT_EQ(h.avatars->urls.size(), 80u);
  EXPECT_FALSE(h.app->avatar_images.contains("https://a/84"));
  // Signing out does not give the budget back: the next user loads the same 85 chats and the count
  // stays at 80.
  h.event(ev::SignedOut{});
  h.event(ev::SessionReady{make_user(8, "Борис"), "s-2"});
  h.event(ev::ChatsLoaded{chats});
  EXPECT_EQ(h.avatars->urls.size(), 80u);
}

TEST(Avatars, AFailedRequestStaysPendingAndIsNotRetried) {
  AppHarness h;
  h.start();
  // The fake records the URL even when it refuses the request, so the one URL counted below is the
  // failed attempt.
  h.avatars->fail = true;
  h.event(ev::ChatsLoaded{{make_chat("1", 0, "https://a/1")}});
  // The fake works again from here, so a retry would show up as a second URL.
  h.avatars->fail = false;
  h.event(ev::ChatsLoaded{{make_chat("1", 0, "https://a/1")}});
  EXPECT_EQ(h.avatars->urls.size(), 1u);
  EXPECT_TRUE(h.app->avatar_images.at("https://a/1").pending());
}

TEST(Avatars, LoadedPictureIsKeptEvenWhenNeverRequested) {
  AppHarness h;
  h.start();
  // 2 x 3 pixels at 4 bytes each make 24 bytes, so the buffer fits its size and is kept under a
  // URL that no chat has named.
  h.event(ev::AvatarLoaded{AvatarImage{"https://other", std::vector<std::uint8_t>(2 * 3 * 4, 255), 2, 3}});
  ASSERT_TRUE(h.app->avatar_images.contains("https://other"));
  const ui::ImageHandle& img = h.app->avatar_images.at("https://other").image;
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 2);
  EXPECT_EQ(img->height, 3);
}

TEST(Avatars, PixelBuffersThatDoNotMatchTheirSizeAreRefused) {
  struct Case {
    std::uint32_t w, h;
    std::size_t bytes;
  };
  // 2 x 2 pixels need 16 bytes, so 15 and 17 are both refused. A side of zero is refused although
  // its empty buffer matches, and so is a side above 4096 although its byte count is right.
  for (const Case c : {Case{0, 4, 0}, Case{4, 0, 0}, Case{2, 2, 15}, Case{2, 2, 17}, Case{4097, 1, 4097 * 4},
                       Case{1, 5000, 5000 * 4}}) {
    AppHarness h;
    h.start();
    h.event(ev::ChatsLoaded{{make_chat("1", 0, "https://a/1")}});
    h.event(ev::AvatarLoaded{AvatarImage{"https://a/1", std::vector<std::uint8_t>(c.bytes), c.w, c.h}});
    // A refused buffer leaves the entry as it was, still pending and without a picture.
    EXPECT_TRUE(h.app->avatar_images.at("https://a/1").pending()) << c.w << "x" << c.h << " " << c.bytes;
  }
  // A side of exactly 4096 is still accepted.
  EXPECT_TRUE(checked_image(4096, 1, std::vector<std::uint8_t>(4096 * 4)));
}

TEST(ChatFilter, SameTextKeepsTheCountAnotherResetsIt) {
  AppHarness h;
  h.start();
  h.step(msg::ChatFilterChanged{"ан"});
  // Each press adds 200 to the 200 shown at first. Sending the same filter text again must not
  // shrink the list the user has extended.
  h.step(msg::ShowMoreChats{});
  EXPECT_EQ(h.app->visible_chat_count, 400u);
  h.step(msg::ChatFilterChanged{"ан"});
  EXPECT_EQ(h.app->visible_chat_count, 400u);
  h.step(msg::ChatFilterChanged{"анн"});
  EXPECT_EQ(h.app->visible_chat_count, 200u);
  // Adding 200 to this value would wrap round to 189 and nearly empty the list; the count has to
  // stop at the maximum instead.
  h.app->visible_chat_count = std::numeric_limits<std::uint64_t>::max() - 10;
  h.step(msg::ShowMoreChats{});
  EXPECT_EQ(h.app->visible_chat_count, std::numeric_limits<std::uint64_t>::max());
}

TEST(Window, ScaleAndMovesAreSavedInPhysicalPixels) {
  AppHarness h;
  h.start();
  // Zero and negative factors are ignored, so the factor is still 1 afterwards.
  h.step(msg::ScaleFactor{0});
  h.step(msg::ScaleFactor{-1});
  EXPECT_FLOAT_EQ(h.app->scale_factor, 1.0f);
  // The scale has to be set before the move, because the event's coordinates are multiplied by it;
  // no window handle is known here, so they are the ones saved.
  h.step(msg::ScaleFactor{1.25f});
  ui::WindowEvent moved = testing::window_event(ui::WindowEvent::Kind::Moved);
  moved.x = 101.4f;  // 126.75 → 127
  moved.y = -10.2f;  // -12.75 → -13
  h.step(msg::WindowEvent{1, moved});
  ASSERT_EQ(h.saved_positions.size(), 1u);
  EXPECT_EQ(h.saved_positions[0], (std::pair<std::int32_t, std::int32_t>{127, -13}));
  ui::WindowEvent rescaled = testing::window_event(ui::WindowEvent::Kind::Rescaled);
  rescaled.scale = 2.0f;
  h.step(msg::WindowEvent{1, rescaled});
  EXPECT_FLOAT_EQ(h.app->scale_factor, 2.0f);
}

// A move event queued before the start-up placement carries the place the window has left; the window's
// own answer is what is saved, on every move and when it closes.
TEST(Window, MovesAndTheCloseSaveWhereTheWindowIsNow) {
  AppHarness h;
  std::optional<ScreenPoint> now = ScreenPoint{300, 200};
  std::vector<std::uintptr_t> asked;
  // The callback reads `now` by reference, so assigning to it later changes the window's answer
  // without a restart. `asked` records which handle was passed in.
  h.init.env.window_position = [&](ui::WindowHandle w) {
    asked.push_back(w.value);
    return now;
  };
  h.start();
  ui::WindowEvent moved = testing::window_event(ui::WindowEvent::Kind::Moved);
  // The event's place differs from the window's answer, so each saved pair shows which of the two
  // was used.
  moved.x = 441;
  moved.y = 270;
  h.step(msg::WindowEvent{1, moved});
  EXPECT_EQ(h.saved_positions.back(), (std::pair<std::int32_t, std::int32_t>{441, 270})) << "no handle yet";
  h.step(msg::WindowHandle{ui::WindowHandle{42}});
  h.step(msg::WindowEvent{1, moved});
  EXPECT_EQ(h.saved_positions.back(), (std::pair<std::int32_t, std::int32_t>{300, 200}));
  now = ScreenPoint{-5, 12};
  h.step(msg::WindowEvent{1, testing::window_event(ui::WindowEvent::Kind::Closed)});
  EXPECT_EQ(h.saved_positions.back(), (std::pair<std::int32_t, std::int32_t>{-5, 12}));
  // Two questions in all, one for the move after the handle arrived and one for the close; the
  // move before it could not ask.
  EXPECT_EQ(asked, (std::vector<std::uintptr_t>{42, 42}));
  // Without an answer a move falls back to its own coordinates, but a close has none to fall back
  // on. Hence one more save after these two events, not two.
  now.reset();
  const std::size_t before = h.saved_positions.size();
  h.step(msg::WindowEvent{1, moved});
  EXPECT_EQ(h.saved_positions.back(), (std::pair<std::int32_t, std::int32_t>{441, 270})) << "the event's own";
  h.step(msg::WindowEvent{1, testing::window_event(ui::WindowEvent::Kind::Closed)});
  EXPECT_EQ(h.saved_positions.size(), before + 1) << "a close with no answer saves nothing";
}

TEST(Window, FocusIsToldToTheWorker) {
  AppHarness h;
  h.start();
  h.step(msg::WindowEvent{1, testing::window_event(ui::WindowEvent::Kind::Unfocused)});
  EXPECT_FALSE(h.app->window_focused);
  h.step(msg::WindowEvent{1, testing::window_event(ui::WindowEvent::Kind::Focused)});
  EXPECT_TRUE(h.app->window_focused);
  const auto active = h.commands->of<cmd::SetWindowActive>();
  // Each change of focus sends one command, in the order the changes came.
  ASSERT_EQ(active.size(), 2u);
  EXPECT_FALSE(active[0].active);
  EXPECT_TRUE(active[1].active);
}

TEST(Window, HandleAppliesTheStartPlacementAndSavesWhereItLanded) {
  AppHarness h;
  h.init.env.placement = WindowPlacement{WindowPlacement::Monitor{2}};
  int applied = 0;
  h.init.env.apply_placement = [&](ui::WindowHandle, const WindowPlacement&) -> std::optional<ScreenPoint> {
    ++applied;
    return ScreenPoint{1920, 0};
  };
  h.start();
  h.step(msg::WindowHandle{ui::WindowHandle{42}});
  // The placement is not applied just once: a repeated message with the same handle applies and
  // saves it again.
  h.step(msg::WindowHandle{ui::WindowHandle{42}});
  EXPECT_EQ(applied, 2);
  ASSERT_EQ(h.saved_positions.size(), 2u);
  EXPECT_EQ(h.saved_positions[0], (std::pair<std::int32_t, std::int32_t>{1920, 0}));
}

TEST(Links, OnlyHttpAndHttpsWrittenInLowerCaseAreOpened) {
  AppHarness h;
  h.start();
  // Refused are an upper-case scheme, other schemes, and "http:/" with one slash too few; none of
  // them leaves an effect to run.
  for (const char* url : {"HTTP://x", "ftp://x", "http:/", "javascript:alert(1)"}) {
    EXPECT_TRUE(h.step(msg::OpenLink{url}).empty()) << url;
  }
  for (const char* url : {"http://", "https://portal/x"}) {
    AppTask t = h.step(msg::OpenLink{url});
    ASSERT_EQ(t.effects.size(), 1u) << url;
    // step() only returns the effect. The link is opened when its work runs, so the test runs it
    // by hand.
    EXPECT_FALSE(std::get<AppTask::Background>(t.effects[0]).work());
  }
  EXPECT_EQ(h.opened_links, (std::vector<std::string>{"http://", "https://portal/x"}));
}

TEST(StatusLines, DismissAndRetry) {
  AppHarness h;
  h.start();
  h.app->error_line = std::string("e");
  h.app->info_line = std::string("i");
  h.step(msg::DismissInfo{});
  EXPECT_FALSE(h.app->info_line);
  EXPECT_TRUE(h.app->error_line);
  // Retrying clears the old error at once, without waiting for the outcome of the ResyncAll it
  // sends.
  h.step(msg::RetrySync{});
  EXPECT_FALSE(h.app->error_line);
  EXPECT_EQ(h.commands->count<cmd::ResyncAll>(), 1u);
}

}  // namespace
}  // namespace qov
