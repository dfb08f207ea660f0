// A dialog switch in a real window under a private Xvfb, with the real fast history thread reading a
// real cache file: the click's first frame shows the cached messages, never the empty notice; a dialog
// nothing is cached for says "Загрузка..." while the portal is silent.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/dialog.hpp"
#include "app/links.hpp"
#include "cache/cache_db.hpp"
#include "cache/messages.hpp"
#include "history/fast_history.hpp"
#include "screens_window_fixture.hpp"
#include "support/temp_dir.hpp"
#include "util/channel.hpp"

namespace qov::views {
namespace {

// The cache file is found by folder, portal and user id, so the seeding and the history thread
// must agree on this portal and on user 1.
constexpr std::string_view kPortal = "https://team.example.com";

// What one build of the view was made from.
struct Build {
  std::uint64_t presented = 0;  // frames on screen when the tree was built
  std::string dialog;
  std::size_t messages = 0;
  bool awaited = false;
};

class SwitchWindow : public ScreensWindow {
 protected:
  void SetUp() override {
    if (!probe::has_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  }

  // Writes messages 1 to count through a database handle of its own, which goes away on return;
  // the history thread reads the same file. A test may call this while that thread is running.
  void seed(const std::string& dialog, int count) {
    auto db = open_cache(cache_path(dir.path(), kPortal, 1));
    ASSERT_TRUE(db);
    std::vector<ChatMessage> ms;
    for (int i = 1; i <= count; ++i)
      ms.push_back(test::make_message(i, 2, "Мария Кузнецова", "Из кэша номер " + std::to_string(i), dialog));
    ASSERT_TRUE(upsert_messages(*db, ms));
  }

  // The screens with the fast history thread; the worker never answers (no command sink).
  void open_with_history() {
    std::string why;
    auto started = probe::Xvfb::start(why);
    if (!started) GTEST_SKIP() << "Xvfb unavailable: " << why;
    xvfb.emplace(std::move(*started));
    app = test::group_chat_app();
    // Carries answers from the history thread to the UI: the callback below sends and the stream
    // subscription drains. The receiver is shared by the fixture and the subscription's lambda.
    auto [tx, rx] = make_channel<UiMessage>();
    results = std::make_shared<Receiver<UiMessage>>(std::move(rx));
    app.fast_history = std::make_shared<FastHistoryThreadLink>(start_fast_history(
        dir.path(), std::string(kPortal), app.dialog_generation, [tx = tx](DialogOpened opened) {
          (void)tx.send(msg::WorkerEvent{WorkerEvent{std::move(opened)}});
          // The send comes first: woken before it, the loop could find an empty channel and go
          // back to rest with the answer unread.
          ui::wake_ui();
        }));
    app.fast_history->set_user(1);
    ui::Program<UiMessage> p;
    p.view = [this] {
      // A build made inside Runtime::open runs before rt is set, and is recorded with 0 frames.
      builds.push_back(Build{rt ? rt->window().frames_presented() : 0, app.open_dialog_id.value_or(""),
                             app.messages.size(), dialog_messages_awaited(app)});
      return app_view(app);
    };
    p.update = [this](UiMessage m) { return app_update(app, std::move(m)); };
    p.subscriptions.stream = [rx = results](std::vector<UiMessage>& out) {
      while (auto r = rx->try_recv().value) out.push_back(std::move(*r));
      return ui::StreamStatus::Open;
    };
    auto r = ui::Runtime<UiMessage>::open(ui::WindowSettings{}, std::move(p));
    ASSERT_TRUE(r) << r.error();
    rt = std::move(*r);
    settle();
  }

  // A click on the chat's row; the frames on screen when the button went up.
  std::uint64_t click_row(const std::string& dialog) {
    const ui::Rect r = rect("chat-" + dialog);
    EXPECT_TRUE(move_pointer(r.x + r.width / 2, r.y + r.height / 2));
    EXPECT_TRUE(probe::xdotool({"mousedown", "1"}));
    pump_for(40);
    // The count and the clearing fall between press and release, so builds then holds what
    // followed the release, without the trees built for the hover or the press.
    const std::uint64_t before = rt->window().frames_presented();
    builds.clear();
    EXPECT_TRUE(probe::xdotool({"mouseup", "1"}));
    pump_for(300);
    return before;
  }

  std::vector<Build> of(const std::string& dialog) const {
    std::vector<Build> out;
    for (const Build& b : builds)
      if (b.dialog == dialog) out.push_back(b);
    return out;
  }

  qov::test::TempDir dir{"qov-switch"};
  std::shared_ptr<Receiver<UiMessage>> results;
  std::vector<Build> builds;
};

TEST_F(SwitchWindow, the_first_frame_after_the_click_shows_the_cached_messages_and_never_the_empty_notice) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "ASan: the history read outlasts the switch's 50 ms wait under the sanitizers' slowdown";
#endif
  seed("9", 300);
  open_with_history();
  if (!rt) return;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The rounds go 9, chat7, 9, so one dialog is also opened a second time. The messages of chat7
    // are written to the cache while the history thread is already running.
    const std::string target = round % 2 == 0 ? "9" : "chat7";
    if (target == "chat7") seed("chat7", 20);
    const std::uint64_t before = click_row(target);
    ASSERT_TRUE(app.open_dialog_id);
    ASSERT_EQ(*app.open_dialog_id, target);
    const std::vector<Build> shown = of(target);
    ASSERT_FALSE(shown.empty());
    // Equal counts mean that no frame came between the release and the first tree of the new
    // dialog: with 12 frames before, that tree must also have been built at 12.
    EXPECT_EQ(shown.front().presented, before)
        << "a frame of the dialog being left was presented after the release";
    for (const Build& b : shown) {
      EXPECT_GT(b.messages, 0u) << "a tree of the new dialog without its cached messages";
      EXPECT_FALSE(b.awaited);
    }
    // At least one frame must have followed, so the trees checked above did lead to something on
    // screen.
    EXPECT_GT(rt->window().frames_presented(), before);
    EXPECT_FALSE(q::find_text(rt->tree(), "Сообщений пока нет"));
    EXPECT_FALSE(q::find_text(rt->tree(), "Загрузка..."));
  }
  EXPECT_TRUE(q::find_text(rt->tree(), "Из кэша номер 300") || q::find_text(rt->tree(), "Из кэша номер 20"));
}

TEST_F(SwitchWindow, a_dialog_with_nothing_cached_says_loading_while_the_portal_is_silent) {
  open_with_history();
  if (!rt) return;
  click_row("5");
  ASSERT_TRUE(app.open_dialog_id);
  ASSERT_EQ(*app.open_dialog_id, "5");
  // Dialog 5 was not seeded and no portal answers, so its trees must count as awaited, and the
  // loading notice must still be there after another 300 ms.
  for (const Build& b : of("5")) EXPECT_TRUE(b.awaited);
  pump_for(300);
  EXPECT_TRUE(q::find_text(rt->tree(), "Загрузка..."));
  EXPECT_FALSE(q::find_text(rt->tree(), "Сообщений пока нет"));
  (void)shot("switch_loading");
}

}  // namespace
}  // namespace qov::views
