// Laid-out sizes of the screens with fixed-width text: the sign-in card's width rule, the sidebar's fixed
// width, and the bubble's maximum width.
#include <gtest/gtest.h>

#include "ui/layout.hpp"
#include "view_test_msg.hpp"
#include "views/chat_row.hpp"
#include "views/login_card.hpp"
#include "views/main_screen.hpp"
#include "views/message_row.hpp"

namespace qov::views {
namespace {

using test::El;
using test::Msg;
namespace q = ui::query;

// Lays the tree out in place, then looks the node up by id. The returned reference points into the
// tree, so it holds while that tree lives and changes when the tree is laid out again. A missing
// id is recorded as a failure and yields an empty rectangle, so the caller can go on.
const ui::Rect& laid_out(El& tree, ui::Size window, std::string_view id) {
  static const ui::FixedWidthMetrics metrics;
  ui::layout(tree.node(), window, metrics);
  const ui::Node* n = q::find_by_id(tree.node(), id);
  EXPECT_NE(n, nullptr) << id;
  static const ui::Rect none;
  return n ? n->bounds : none;
}

TEST(ScreenLayout, sign_in_card_keeps_420_on_a_wide_window_and_shrinks_on_a_narrow_one) {
  struct Case {
    ui::Size window;
    float width;
  };
  // The card sits 24 from the left edge at each width. A 468 window is the narrowest that fits it
  // whole, 24 + 420 + 24; at 400 it gets 400 - 48 = 352.
  for (const Case& c : {Case{{1180, 760}, 420}, Case{{468, 600}, 420}, Case{{400, 600}, 352}}) {
    El tree = login_screen<Msg>(LoginCard::Idle, std::nullopt, Msg{"login"}, Msg{"copy"});
    const ui::Rect card = laid_out(tree, c.window, "login-card");
    EXPECT_FLOAT_EQ(card.x, 24) << c.window.width;
    EXPECT_FLOAT_EQ(card.width, c.width) << c.window.width;
  }
}

TEST(ScreenLayout, sidebar_keeps_340_whatever_the_window_width) {
  for (float w : {800.0f, 1180.0f, 1920.0f}) {
    // Both panes are empty columns, so the widths come from the screen's own rules and not from
    // content. At 800 the chat pane must take 800 - 340 = 460.
    El tree = main_screen<Msg>(El(ui::Node(ui::NodeKind::Column)), El(ui::Node(ui::NodeKind::Column)));
    EXPECT_FLOAT_EQ(laid_out(tree, {w, 700}, "sidebar").width, 340);
    EXPECT_FLOAT_EQ(laid_out(tree, {w, 700}, "chat-pane").width, w - 340);
  }
}

TEST(ScreenLayout, long_message_bubble_stops_at_620) {
  MessageRowContext ctx;
  ctx.jump_message_id = 1;
  // The bubble gets an id when its message is the jump target, which is how the lookup below can
  // find it.
  ctx.jump_widget_id = "bubble";
  ChatMessage m;
  m.id = 1;
  m.author_id = 2;
  m.text = std::string(400, 'x') + " " + std::string(400, 'y');
  El row = message_row<Msg>(ctx, m);
  const float width = laid_out(row, {1600, 900}, "bubble").width;
  EXPECT_LE(width, 620);
  EXPECT_GT(width, 600);  // lines filled up to the limit less the padding
  m.text = "ok";
  El short_row = message_row<Msg>(ctx, m);
  EXPECT_LT(laid_out(short_row, {1600, 900}, "bubble").width, 100);
}

TEST(ScreenLayout, chat_row_preview_ends_before_the_unread_badge_cut_with_an_ellipsis) {
  Chat c;
  c.dialog_id = "chat7";
  c.title = "Проект Альфа";
  c.unread = 3;
  c.last_message = MessagePreview{};
  c.last_message->text = std::string(45, 'x');
  El row = chat_row<Msg>(c, false, 0, nullptr, Msg{"open"});
  static const ui::FixedWidthMetrics metrics;
  // 340 is the width the sidebar keeps, so the row is measured at the size it has on the main
  // screen.
  ui::layout(row.node(), {340, 80}, metrics);
  // button > body row > [avatar, column > [title row, preview row > [preview, badge]]]
  const ui::Node& preview_row = row.node().children.at(0).children.at(1).children.at(1);
  const ui::Node& preview = preview_row.children.at(0);
  const ui::Node& badge = preview_row.children.at(1);
  ASSERT_TRUE(q::find_text(badge, "3"));
  const ui::Node& text = preview.children.at(0);
  ASSERT_EQ(text.text->lines.size(), 1u);
  EXPECT_TRUE(text.text->lines[0].ellipsis);
  // The line's own width is checked as well as the box: the cut text has to end inside the
  // preview, and the preview strictly before the badge.
  EXPECT_LE(text.bounds.x + text.text->lines[0].width, preview.bounds.x + preview.bounds.width);
  EXPECT_LT(preview.bounds.x + preview.bounds.width, badge.bounds.x);

  // The chat still has three unread messages, so the badge still takes its share of the row and
  // the short text must fit beside it uncut.
  c.last_message->text = "коротко";
  El short_row = chat_row<Msg>(c, false, 0, nullptr, Msg{"open"});
  ui::layout(short_row.node(), {340, 80}, metrics);
  const ui::Node& short_text =
      short_row.node().children.at(0).children.at(1).children.at(1).children.at(0).children.at(0);
  EXPECT_FALSE(short_text.text->lines.at(0).ellipsis);
}

}  // namespace
}  // namespace qov::views
