/*
 * Lays out small element trees with a font of fixed letter width and compares the resulting
 * rectangles with sums done by hand. Most tests pass a tree through laid_out, which fills in the
 * bounds for a given window size, and read single boxes back by id through at. The lazy list test
 * calls layout itself, because it hands over a LazyLists whose scroll state has to last from one
 * layout to the next, even when the tree is built anew.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/element.hpp"
#include "ui/layout.hpp"
#include "ui/query.hpp"

namespace qov::ui {
namespace {

struct Msg {
  int n = 0;
};
using U = Ui<Msg>;
using El = Element<Msg>;

// 5 px per code point at size 10; line height 13.
const FixedWidthMetrics kMetrics(0.5f);

// The reference points into the tree, so root has to outlive it; callers pass a named tree, not a
// temporary. An unknown id fails the test and yields an empty rectangle, so the remaining checks
// still run.
const Rect& at(const El& root, std::string_view id) {
  const Node* n = query::find_by_id(root.node(), id);
  EXPECT_NE(n, nullptr) << id;
  static const Rect none;
  return n ? n->bounds : none;
}

// Takes the tree by value, lets layout write the bounds into its nodes and hands the same tree
// back.
El laid_out(El e, float w, float h) {
  layout(e.node(), {w, h}, kMetrics);
  return e;
}

TEST(Layout, fill_children_share_what_fixed_and_shrinking_ones_leave) {
  El root = laid_out(U::row(U::space(Fixed(100), Shrink).id("fixed"), U::space(Fill, Shrink).id("a"),
                            U::text("abcd").size(10).id("text"), U::space(Fill, Shrink).id("b"))
                         .spacing(10)
                         .padding(Padding(0, 5))
                         .width(Fill),
                     420, 100);
  // Padding takes the vertical number first, so the row starts at x 5 and y 0. A shrinking space
  // has no height of its own.
  EXPECT_EQ(at(root, "fixed"), (Rect{5, 0, 100, 0}));
  EXPECT_FLOAT_EQ(at(root, "text").width, 20);
  // 420 - 10 padding - 30 spacing - 100 - 20 = 260, two halves.
  EXPECT_FLOAT_EQ(at(root, "a").width, 130);
  EXPECT_FLOAT_EQ(at(root, "b").width, 130);
  // From left to right: fixed 5..105, a 115..245, text 255..275, b 285..415, which leaves the
  // right padding of 5.
  EXPECT_FLOAT_EQ(at(root, "b").right(), 415);
}

TEST(Layout, fill_height_takes_the_rest_of_a_column) {
  El root =
      laid_out(U::column(U::space(Shrink, Fixed(40)), U::container(U::text("x")).height(Fill).id("list"),
                         U::space(Shrink, Fixed(64)))
                   .height(Fill),
               300, 500);
  // 500 - 40 - 64 = 396 in height. The width still shrinks to the single letter, whose size is not
  // set and comes out as 16.
  EXPECT_EQ(at(root, "list"), (Rect{0, 40, 16 * 0.5f, 396}));
}

TEST(Layout, card_fills_up_to_its_max_width_and_shrinks_in_a_narrow_window) {
  auto card = [] {
    return U::container(
               U::container(U::text("Qov Zura").size(20)).width(Fill).max_width(420).padding(28).id("card"))
        .width(Fill)
        .height(Fill)
        .padding(24);
  };
  // 1180 less 24 px of outer padding on both sides is 1132, so the maximum of 420 decides; the
  // card stays at the left padding and is not centred.
  El wide = laid_out(card(), 1180, 760);
  EXPECT_FLOAT_EQ(at(wide, "card").width, 420);
  EXPECT_FLOAT_EQ(at(wide, "card").x, 24);
  El narrow = laid_out(card(), 400, 760);
  // Only 352 px are left here, below the maximum, so the card fills them.
  EXPECT_FLOAT_EQ(at(narrow, "card").width, 400 - 48);
}

TEST(Layout, bubble_shrinks_to_short_text_and_wraps_long_text_inside_620) {
  auto bubble = [](std::string text) {
    return U::row(U::space(Fill, Shrink), U::container(U::text(std::move(text)).size(10).id("body"))
                                              .padding(Padding(6, 11))
                                              .max_width(620)
                                              .id("b"))
        .width(Fill);
  };
  El short_one = laid_out(bubble("привет"), 1000, 800);
  // Six Cyrillic letters at 5 px are 30, plus 11 px of padding on both sides. Counting bytes would
  // give twice the text width.
  EXPECT_FLOAT_EQ(at(short_one, "b").width, 30 + 22);
  EXPECT_FLOAT_EQ(at(short_one, "b").right(), 1000);  // pushed to the right edge
  std::string words;
  // Six code points a time, 1200 px in all, about twice what the bubble has room for.
  for (int i = 0; i < 40; ++i) words += "слово ";
  El long_one = laid_out(bubble(words), 1000, 800);
  const Rect& b = at(long_one, "b");
  EXPECT_LE(b.width, 620);
  EXPECT_GT(at(long_one, "body").height, 13);  // more than one line
  // The maximum of 620 includes the padding, so the text gets 598.
  EXPECT_LE(at(long_one, "body").width, 620 - 22);
}

TEST(Layout, wrapped_text_is_measured_for_the_width_it_gets) {
  El root = laid_out(U::column(U::text("один два три четыре").size(10).id("t")).width(Fixed(45)), 1000, 800);
  // "один два" = 40, "три" = 15, "четыре" = 30 at 5 px per letter.
  EXPECT_FLOAT_EQ(at(root, "t").height, 13 * 3);
  // The text is as wide as its widest line, not the 45 px it was offered.
  EXPECT_FLOAT_EQ(at(root, "t").width, 40);
}

TEST(Layout, wrapping_row_breaks_onto_further_lines) {
  El row = U::wrap_row().spacing(2).id("w");
  for (int i = 0; i < 5; ++i) row.push(U::space(Fixed(30), Fixed(10)).id("c" + std::to_string(i)));
  El root = laid_out(U::container(std::move(row)).width(Fixed(100)), 500, 500);
  // 30 + 2 + 30 + 2 + 30 = 94 fits; the fourth breaks.
  EXPECT_EQ(at(root, "c2"), (Rect{64, 0, 30, 10}));
  // The fourth box would end at 126, past 100. The second line starts at 10 + 2 = 12, so the
  // spacing applies between lines as well as between boxes.
  EXPECT_EQ(at(root, "c3"), (Rect{0, 12, 30, 10}));
  EXPECT_EQ(at(root, "c4"), (Rect{32, 12, 30, 10}));
  // Two lines of 10 and one gap of 2.
  EXPECT_FLOAT_EQ(at(root, "w").height, 22);
}

TEST(Layout, scrollable_heights_fixed_and_shrinking_with_a_maximum) {
  auto list = [](int rows) {
    El col = U::column().spacing(2);
    for (int i = 0; i < rows; ++i) col.push(U::space(Fill, Fixed(20)));
    return col;
  };
  El fixed = laid_out(U::column(U::scrollable(list(1)).height(Fixed(160)).id("s")), 300, 800);
  // The single row is only 20 px high; a fixed height does not shrink to it.
  EXPECT_FLOAT_EQ(at(fixed, "s").height, 160);

  El few = laid_out(U::column(U::scrollable(list(2)).height(Shrink).max_height(105).id("s")), 300, 800);
  // Two rows of 20 and one gap of 2 make 42, below the maximum of 105, so everything fits and no
  // scrollbar appears.
  EXPECT_FLOAT_EQ(at(few, "s").height, 42);
  EXPECT_FALSE(query::find_by_id(few.node(), "s")->scrollbar);

  El many = laid_out(U::column(U::scrollable(list(10)).height(Shrink).max_height(105).id("s")), 300, 800);
  const Node* s = query::find_by_id(many.node(), "s");
  EXPECT_FLOAT_EQ(s->bounds.height, 105);
  // content_height keeps the full 218 px although the box is cut to 105; the difference is what
  // can be scrolled.
  EXPECT_FLOAT_EQ(s->content_height, 10 * 20 + 9 * 2);
  ASSERT_TRUE(s->scrollbar);
  // The content leaves room for the scrollbar.
  EXPECT_FLOAT_EQ(s->children[0].bounds.width, 300 - kScrollbarWidth);
}

TEST(Layout, scrollable_content_is_laid_out_unclipped_below_the_viewport) {
  El col = U::column();
  for (int i = 0; i < 50; ++i) col.push(U::space(Fill, Fixed(30)).id("r" + std::to_string(i)));
  El root = laid_out(
      U::column(U::space(Shrink, Fixed(50)), U::scrollable(std::move(col)).id("s")).height(Fill), 400, 300);
  // The space above takes 50 of the 300 px. The content is 1500 px high but does not push the
  // viewport past the window.
  EXPECT_FLOAT_EQ(at(root, "s").height, 250);
  // The last row lies at y 1520, far below the viewport's end at 300: bounds are neither clipped
  // nor squeezed to the visible part.
  EXPECT_FLOAT_EQ(at(root, "r49").y, 50 + 49 * 30);
}

TEST(Layout, centring_and_two_number_padding) {
  El root = laid_out(
      U::container(U::text("ab").size(10).id("t")).width(Fixed(100)).height(Fixed(50)).center().id("c"), 500,
      500);
  // (100 - 10) / 2 = 45 across. Down it is (50 - 13) / 2 = 18.5, which comes out as 18, a whole
  // pixel.
  EXPECT_EQ(at(root, "t"), (Rect{45, 18, 10, 13}));
  El padded = laid_out(U::container(U::text("ab").size(10)).padding(Padding(9, 16)).id("p"), 500, 500);
  // The first number, 9, goes above and below, the second, 16, left and right.
  EXPECT_EQ(at(padded, "p"), (Rect{0, 0, 10 + 32, 13 + 18}));
}

TEST(Layout, shrinking_box_with_a_filling_child_fills) {
  El root = laid_out(U::column(U::button(U::row(U::text("a").size(10), U::horizontal_space())).id("btn")),
                     300, 100);
  // The button is given no width. The filling space inside its row makes the row and then the
  // button take the whole 300 px.
  EXPECT_FLOAT_EQ(at(root, "btn").width, 300);
}

TEST(Layout, vertical_alignment_in_a_row) {
  El root = laid_out(U::row(U::space(Fixed(10), Fixed(40)), U::space(Fixed(10), Fixed(10)).id("mid"),
                            U::space(Fixed(10), Fixed(20)).id("end"))
                         .align_y(Align::Center),
                     300, 100);
  // The row is as high as its tallest child, 40, not the window's 100, so the middle box sits at
  // (40 - 10) / 2.
  EXPECT_FLOAT_EQ(at(root, "mid").y, 15);
  El bottom = laid_out(
      U::row(U::space(Fixed(10), Fixed(40)), U::space(Fixed(10), Fixed(10)).id("b")).align_y(Align::End), 300,
      100);
  // 40 - 10, the bottom of the same 40 px row.
  EXPECT_FLOAT_EQ(at(bottom, "b").y, 30);
}

// `count` rows of 20 px (two lines of text at 10 px, 5 px per code point, in 200 px), counting builds.
struct Rows {
  std::size_t count = 0;
  // Row i has the key first_key + i and shows that number. Lowering first_key while raising count
  // therefore adds rows in front and leaves the old rows their keys.
  std::int64_t first_key = 1;
  // Shared, because the row builder held by the element keeps counting after list() has returned.
  // The test sets it back to zero before a layout it wants to count.
  std::shared_ptr<std::size_t> built = std::make_shared<std::size_t>(0);
  El list() const {
    // The lambdas capture copies and not this, so the element does not depend on the Rows object
    // it came from.
    auto b = built;
    const std::int64_t first = first_key;
    auto column = U::lazy_column(
                      count,
                      [b, first](std::size_t i) {
                        ++*b;
                        return U::text("row " + std::to_string(first + static_cast<std::int64_t>(i)) +
                                       " long enough to wrap onto a second line")
                            .size(10)
                            .line_height(1.0f);
                      },
                      [first](std::size_t i) {
                        // With a negative first_key the unsigned sum wraps round: for -99, index
                        // 100 gives key 1 again.
                        return RowKey{static_cast<std::uint64_t>(first) + i, true};
                      },
                      30)
                      .width(Fill);
    // Even "row 1" and its tail are 44 code points, 220 px, so every row needs its second line at
    // this width.
    return U::scrollable(std::move(column)).id("list").width(210).height(100);
  }
};

TEST(LazyList, builds_only_the_rows_near_the_view_and_stands_on_a_row_as_rows_come_and_go) {
  // Holds the scroll state by the list's id, so the tree built later with the same id carries on
  // where this one stood.
  LazyLists lists;
  Rows rows{5000};
  El tree = rows.list();
  layout(tree.node(), {210, 100}, kMetrics, 16, &lists);
  EXPECT_LT(*rows.built, 40u) << "rows far from the view were built";
  const Node& column = tree.node().children.front();
  // The space after the number tells row 1 from rows 10 to 19.
  EXPECT_EQ(column.children.front().text->content.substr(0, 6), "row 1 ");
  // Rows not measured count at their estimate; measured ones at their height.
  LazyListState& st = lists["list"];
  // Unmeasured rows count as the estimated 30 px while measured ones are 20, so the total lies
  // above 5000 × 20.
  EXPECT_GT(tree.node().content_height, 5000 * 20.0f);

  // At the end: the last row is built and the view shows it.
  st.mode = LazyListState::Mode::End;
  *rows.built = 0;
  layout(tree.node(), {210, 100}, kMetrics, 16, &lists);
  EXPECT_LT(*rows.built, 40u);
  EXPECT_EQ(tree.node().children.front().children.back().text->content.substr(0, 9), "row 5000 ");
  // At the end, the view's lower edge meets the end of the content, so the offset is the content
  // height less the 100 px of the view.
  EXPECT_FLOAT_EQ(st.offset, tree.node().content_height - 100);

  // Standing on a row: 100 rows added above it do not move it.
  st.mode = LazyListState::Mode::Offset;
  // A plain offset is only the starting point: layout finds the row there and switches the mode to
  // Row, which ties the view to that row's key.
  st.offset = 20 * 2000;
  layout(tree.node(), {210, 100}, kMetrics, 16, &lists);
  ASSERT_EQ(st.mode, LazyListState::Mode::Row);
  const std::uint64_t row = st.row;
  // Keys start at 1 here, so the row with key k has index k - 1 in tops. The difference is where
  // the row stands in the view.
  const float shown_at = st.tops[row - 1] - st.offset;
  // Keys -99 to 0 are the hundred new rows; key 1 moves from index 0 to index 100.
  Rows more{5100, -99};
  El grown = more.list();
  layout(grown.node(), {210, 100}, kMetrics, 16, &lists);
  EXPECT_EQ(st.row, row);
  // The same key is now at index k + 99. Its top and the offset have both moved, and the distance
  // between them has to stay.
  EXPECT_FLOAT_EQ(st.tops[row + 99] - st.offset, shown_at);

  // Centred on a row until the user scrolls.
  st.mode = LazyListState::Mode::Centre;
  st.row = 3000;
  layout(grown.node(), {210, 100}, kMetrics, 16, &lists);
  // Key 3000 is at index 3099. Half of its 20 px height below its top is the row's middle, which
  // belongs at 50, the middle of the 100 px view.
  EXPECT_FLOAT_EQ(st.tops[3099] + 10 - st.offset, 50);
}

}  // namespace
}  // namespace qov::ui
