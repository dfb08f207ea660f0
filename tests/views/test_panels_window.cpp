// The dialogs and panels in a real window under a private Xvfb: screenshots of the new-chat dialog in group
// mode, the forward dialog, the chat information with members, and the composer with the attachment queue,
// the recorder and the mention popup, probed at laid-out rectangles.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_update.hpp"
#include "app_fixture.hpp"
#include "ui/query.hpp"
#include "ui/runtime.hpp"
#include "ui/screen_probe.hpp"
#include "ui/xvfb.hpp"
#include "views/app_views.hpp"
#include "views/theme.hpp"

namespace qov::views {
namespace {

namespace q = ui::query;
namespace probe = qov::test;

// Runs app_view and app_update in one window over the app member, so a test can read both the
// laid-out tree and the state behind it. The tests fill an App by hand, pass it to open, then
// probe a screenshot at rectangles taken from the tree.
class PanelsWindow : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT leaves open alone, not the calling test. rt is then still null, and
  // the tests return on that.
  void open(App state) {
    std::string why;
    auto started = probe::Xvfb::start(why);
    if (!started) GTEST_SKIP() << "Xvfb unavailable: " << why;
    xvfb.emplace(std::move(*started));
    // The state goes in before the window opens, because the view and update lambdas read it
    // through this.
    app = std::move(state);
    ui::Program<UiMessage> p;
    p.view = [this] { return app_view(app); };
    p.update = [this](UiMessage m) { return app_update(app, std::move(m)); };
    auto r = ui::Runtime<UiMessage>::open(ui::WindowSettings{}, std::move(p));
    ASSERT_TRUE(r) << r.error();
    rt = std::move(*r);
    // Pumping until SDL's queue is empty works off the events of the window's opening before a
    // rectangle or a pixel is read.
    rt->pump(0);
    while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) rt->pump(0);
  }
  ui::RgbaImage shot(const std::string& name) {
    auto s = rt->window().screenshot();
    EXPECT_TRUE(s) << (s ? "" : s.error());
    if (!s) return {};
    EXPECT_TRUE(ui::write_png(std::string(QOV_VIEWS_SCREENSHOT_DIR) + "/" + name + ".png", *s));
    return std::move(*s);
  }
  ui::Rect rect(std::string_view id) {
    const ui::Node* n = q::find_by_id(rt->tree(), id);
    EXPECT_NE(n, nullptr) << id;
    // A missing id fails the test, yet the empty rectangle lets its other checks run without a
    // null pointer.
    return n ? n->bounds : ui::Rect{};
  }
  ui::Rect button(std::string_view label) {
    const ui::Node* n = probe::find_node(rt->tree(), [&](const ui::Node& b) {
      return b.kind == ui::NodeKind::Button && q::label_of(b) == label;
    });
    EXPECT_NE(n, nullptr) << label;
    return n ? n->bounds : ui::Rect{};
  }
  // A point inside the rectangle, clear of the label in its middle.
  static probe::Pixel edge(const ui::RgbaImage& img, const ui::Rect& r) {
    return probe::pixel_at(img, r.x + 3, r.y + r.height / 2);
  }

  // Members are destroyed in reverse order: the runtime goes first, while the state its lambdas
  // use and the display its window is on still exist.
  std::optional<probe::Xvfb> xvfb;
  App app;
  std::unique_ptr<ui::Runtime<UiMessage>> rt;
};

TEST_F(PanelsWindow, new_chat_dialog_in_group_mode_shows_the_accent_create_and_selected_rows) {
  App a = test::group_chat_app();
  a.new_chat_open = true;
  a.new_chat_group_mode = true;
  a.new_chat.title = "Команда";
  User boris{3, "Борис Петров", "", "", "Инженер", ""};
  a.new_chat.found = {boris, User{4, "Вера", "", "", "", ""}};
  a.new_chat.selected = {boris};
  open(std::move(a));
  if (!rt) return;
  const ui::RgbaImage img = shot("new_chat_group");
  // The full accent also shows that the button is enabled, since a disabled primary button has its
  // fill at half alpha.
  EXPECT_TRUE(probe::colour_near(edge(img, button("Создать")), 0x4B8BF7));
  EXPECT_TRUE(probe::colour_near(edge(img, button("Борис Петров ×")), 0x1A2C48));
  // The same user is in both found and selected, so there is a chip and a tinted row for him.
  EXPECT_TRUE(probe::colour_near(edge(img, button("Борис Петров — Инженер (id 3)")), 0x1A2C48));
  // An unselected row lets the pane show through.
  EXPECT_TRUE(probe::colour_near(edge(img, button("Вера (id 4)")), 0x0F1620));
  EXPECT_TRUE(probe::colour_near(edge(img, button("Закрыть")), 0x141B25));
}

// Picks at the places the rows had before the first pick: each lands on its employee, none on the
// search field.
TEST_F(PanelsWindow, consecutive_picks_in_the_new_chat_dialog_land_on_the_rows_clicked) {
  App a = test::group_chat_app();
  a.new_chat_open = true;
  a.new_chat_group_mode = true;
  a.new_chat.query = "Со";
  for (int i = 1; i <= 4; ++i)
    a.new_chat.found.push_back(User{100 + i, "Сотрудник " + std::to_string(i), "", "", "", ""});
  open(std::move(a));
  if (!rt) return;
  auto* win = static_cast<SDL_Window*>(rt->window().sdl_window());
  rt->window().raise();
  // The three rectangles are read before the first click. Looking them up again after a pick would
  // follow rows that had moved and hide the shift this test is there to catch.
  const ui::Rect first = button("Сотрудник 1 (id 101)");
  const ui::Rect second = button("Сотрудник 2 (id 102)");
  const ui::Rect third = button("Сотрудник 3 (id 103)");
  for (const ui::Rect& r : {first, second, third}) {
    SDL_WarpMouseInWindow(win, static_cast<int>(r.x + 20), static_cast<int>(r.y + r.height / 2));
    probe::push_click(win, r.x + 20, r.y + r.height / 2);
    // One click is worked off before the next is pushed; the loop also waits for the window, which
    // may still hold input when SDL's queue is empty.
    rt->pump(0);
    while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || rt->window().holds_input()) rt->pump(0);
  }
  // Lack of focus excuses the test when nothing at all was picked; a partial result still goes on
  // to the comparison.
  if (app.new_chat.selected.empty() && SDL_GetKeyboardFocus() != win)
    GTEST_SKIP() << "the X server gave the window no focus";
  std::vector<std::int64_t> picked;
  for (const User& u : app.new_chat.selected) picked.push_back(u.id);
  EXPECT_EQ(picked, (std::vector<std::int64_t>{101, 102, 103}));
  shot("new_chat_three_picks");
}

TEST_F(PanelsWindow, forward_dialog_lists_recent_chats_on_the_pane) {
  App a = test::group_chat_app();
  a.forward.source_message = 11;
  open(std::move(a));
  if (!rt) return;
  const ui::RgbaImage img = shot("forward_dialog");
  const ui::Rect dialog = rect("forward-dialog");
  EXPECT_GT(dialog.width, 500);
  EXPECT_TRUE(probe::colour_near(probe::pixel_at(img, dialog.x + 4, dialog.y + 4), 0x0F1620));
  const ui::Rect row = button("Проект Альфа (id chat7)");
  EXPECT_TRUE(probe::colour_near(edge(img, row), 0x0F1620));
  EXPECT_GT(row.width, dialog.width / 2);  // rows take the dialog's width
  EXPECT_TRUE(probe::colour_near(edge(img, button("Найти")), 0x141B25));
}

TEST_F(PanelsWindow, chat_information_with_members_shows_cards_avatars_and_the_alert) {
  App a = test::group_chat_app();
  a.chat_info_open = true;
  ChatInfo info = test::group_chat_info(2);
  info.read_only = true;
  a.chat_info = info;
  // The first member brings a colour of her own, 2E9E6B; the second leaves it empty and gets the
  // fallback 4A5C80 probed below.
  a.members = {ChatMember{1, "Анна Смирнова", "owner", false, "", "#2E9E6B", ""},
               ChatMember{2, "Мария Кузнецова", "member", false, "", "", "Аналитик"}};
  open(std::move(a));
  if (!rt) return;
  const ui::RgbaImage img = shot("chat_info_members");
  const ui::Rect card = rect("member-2");
  // Two pixels in is still left of the avatar, which starts at 6, so this is the card's own
  // background.
  EXPECT_TRUE(probe::colour_near(probe::pixel_at(img, card.x + 2, card.y + card.height / 2), 0x1A2330));
  // The avatar sits 6 in from the card's left edge, 28 wide; its middle shows the initials, so probe beside.
  const ui::Rect anna = rect("member-1");
  // The avatar spans 6 to 34 with its centre at 20, so 6 + 4 = 10 lies inside the circle at
  // mid-height, left of the initials.
  EXPECT_TRUE(
      probe::colour_near(probe::pixel_at(img, anna.x + 6 + 4, anna.y + anna.height / 2), 0x2E9E6B, 12));
  EXPECT_TRUE(
      probe::colour_near(probe::pixel_at(img, card.x + 6 + 4, card.y + card.height / 2), 0x4A5C80, 12));
  // The alert is looked up by its background instead of an id. The palette's 0.35, 0.17 and 0.12
  // times 255 round to 89, 43 and 31, which is the 592B1F probed below.
  const ui::Node* alert = probe::find_by_background(rt->tree(), palette::alert_background);
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(probe::colour_near(probe::pixel_at(img, alert->bounds.x + 2, alert->bounds.y + 2), 0x592B1F));
}

TEST_F(PanelsWindow, composer_with_the_queue_the_recorder_and_the_mention_popup) {
  App a = test::group_chat_app();
  AttachmentEntry e;
  e.file.name = "отчёт.pdf";
  e.file.size = 2048;
  e.entry_id = 1;
  a.attachments.entries = {e};
  a.recording = RecordingEvent{"chat7", RecordingProgress{65'430, 120'000}, 1};
  a.mentions.suggestions = {{"Мария Кузнецова", 2}, {"Борис Петров", 3}};
  // The index counts from zero, so 1 is the second suggestion, whose button gets the › mark and
  // the selected background.
  a.mentions.selected = 1;
  open(std::move(a));
  if (!rt) return;
  const ui::RgbaImage img = shot("composer_panels");
  const ui::Rect queue = rect("attachment-queue");
  const ui::Rect recorder = rect("recorder-panel");
  const ui::Rect popup = rect("mention-popup");
  // The three panels stack downwards; the extra 1 lets neighbours touch, or overlap by less than a
  // pixel.
  EXPECT_LT(queue.bottom(), recorder.y + 1);
  EXPECT_LT(recorder.bottom(), popup.y + 1);
  EXPECT_TRUE(probe::colour_near(probe::pixel_at(img, queue.x + 3, queue.y + queue.height / 2), 0x1A2330));
  EXPECT_TRUE(probe::colour_near(probe::pixel_at(img, popup.x + 3, popup.y + popup.height / 2), 0x1A2330));
  EXPECT_TRUE(probe::colour_near(edge(img, button("Отправить файлы (1)")), 0x4B8BF7));
  EXPECT_TRUE(probe::colour_near(edge(img, button("› Борис Петров")), 0x1A2C48));
  EXPECT_TRUE(probe::colour_near(edge(img, button("Мария Кузнецова")), 0x141B25));
  // The recorder row is not framed: the composer band shows through beside its texts.
  EXPECT_TRUE(probe::colour_near(
      probe::pixel_at(img, recorder.right() + 20, recorder.y + recorder.height / 2), 0x141B25));
}

}  // namespace
}  // namespace qov::views
