// Element trees of the view parts, read with the query helpers: texts in order, buttons by label with
// their message and enabled state, styles, and what inputs and editors emit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "bbcode/bbcode.hpp"
#include "util/utf8.hpp"
#include "view_test_msg.hpp"
#include "views/chat_header.hpp"
#include "views/chat_row.hpp"
#include "views/composer.hpp"
#include "views/folder_tabs.hpp"
#include "views/login_card.hpp"
#include "views/message_list.hpp"
#include "views/message_row.hpp"
#include "views/sidebar_parts.hpp"

namespace qov::views {
namespace {

using test::button;
using test::El;
using test::has_text;
using test::Msg;
using test::texts_of;
using ui::NodeKind;
using Strings = std::vector<std::string>;
namespace q = ui::query;

// Returns null when the text is absent, so callers that go straight to its style rely on the text
// being there. The node belongs to the given tree: a result kept beyond one statement needs a tree
// that is kept too.
const ui::Node* first_text(const El& e, std::string_view t) {
  return q::find_text(e.node(), t);
}

// ---- chat row and avatar ----

Chat chat(std::string id, std::string title) {
  // A group with a readable colour and no last message; tests set the counters and the preview
  // they need.
  Chat c;
  c.dialog_id = std::move(id);
  c.title = std::move(title);
  c.kind = "chat";
  c.color = "#7C5CD6";
  return c;
}

TEST(ChatRow, unread_counts_make_a_bold_title_and_a_capped_badge) {
  for (auto [unread, badge] :
       {std::pair<std::uint32_t, const char*>{7, "7"}, {99, "99"}, {100, "99+"}, {1234, "99+"}}) {
    Chat c = chat("1", "Анна");
    c.unread = unread;
    c.last_message = MessagePreview{};
    c.last_message->text = "привет";
    El row = chat_row<Msg>(c, false, 0, nullptr, Msg{"open", "1"});
    // The row's texts are initials, title, an empty one, preview and badge. The empty text stays
    // in the list, so positions do not shift.
    EXPECT_EQ(texts_of(row), (Strings{"А", "Анна", "", "привет", badge}));
    EXPECT_TRUE(first_text(row, "Анна")->text->bold);
    // With a real unread count the preview takes the normal text colour. A chat merely marked as
    // unread, in the next test, keeps it muted though its title is bold as well.
    EXPECT_EQ(first_text(row, "привет")->text->color, palette::text);
    EXPECT_EQ(first_text(row, badge)->text->color, palette::white);
  }
}

TEST(ChatRow, marked_unread_shows_the_bullet_badge_with_a_muted_preview) {
  Chat c = chat("1", "Борис Петров");
  // The counter stays at zero here, so the badge has no number to show and uses a larger bullet
  // instead.
  c.unread_marked = true;
  c.last_message = MessagePreview{};
  c.last_message->text = "ok";
  El row = chat_row<Msg>(c, false, 0, nullptr, Msg{"open", "1"});
  EXPECT_EQ(texts_of(row), (Strings{"БП", "Борис Петров", "", "ok", "•"}));
  EXPECT_TRUE(first_text(row, "Борис Петров")->text->bold);
  EXPECT_EQ(first_text(row, "ok")->text->color, palette::muted_text);
  EXPECT_EQ(first_text(row, "•")->text->size, 14);
}

TEST(ChatRow, read_chat_has_no_badge_and_a_normal_title_and_opens_its_dialog) {
  Chat c = chat("chat9", "Проект");
  // Muting is set to show that it leaves the row's texts as they are: no extra mark and no badge.
  c.muted = true;
  El row = chat_row<Msg>(c, true, 0, nullptr, Msg{"open", "chat9"});
  EXPECT_EQ(texts_of(row), (Strings{"П", "Проект", "", ""}));
  EXPECT_FALSE(first_text(row, "Проект")->text->bold);
  auto b = q::buttons(row);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(*b[0].message, (Msg{"open", "chat9"}));
  // The second argument of chat_row decides the selected look. The same chat built with false must
  // be transparent in the same button state.
  EXPECT_EQ(b[0].style(ui::ButtonStatus::Active).background, palette::selected);
  El rest = chat_row<Msg>(c, false, 0, nullptr, Msg{"open", "chat9"});
  EXPECT_EQ(q::buttons(rest)[0].style(ui::ButtonStatus::Active).background, ui::Color::transparent());
}

TEST(ChatAvatar, cached_picture_is_a_circle_else_initials_on_the_chat_colour) {
  Chat c = chat("1", "анна смирнова");
  // Without a picture the avatar is built from the title's initials, made upper case here. The
  // radius is half the side, 22 for 44, which gives the circle, and the letters scale with it: 44
  // * 0.38 = 16.72.
  El placeholder = chat_avatar<Msg>(c, nullptr, 44);
  EXPECT_EQ(texts_of(placeholder), (Strings{"АС"}));
  EXPECT_EQ(placeholder.node().style->background, ui::Color::rgb(0x7C5CD6));
  EXPECT_EQ(placeholder.node().style->border.radius, ui::Radius(22));
  EXPECT_FLOAT_EQ(first_text(placeholder, "АС")->text->size, 44 * 0.38f);
  // A colour that cannot be read must not fail the row; a fixed grey takes its place.
  c.color = "not a colour";
  EXPECT_EQ(chat_avatar<Msg>(c, nullptr, 40).node().style->background, ui::Color::rgb(0x94A3B8));
  // Two by two pixels at four bytes each make the 16 bytes.
  const ui::ImageHandle img = ui::make_image(2, 2, std::vector<std::uint8_t>(16, 255));
  El picture = chat_avatar<Msg>(c, img, 40);
  ASSERT_EQ(picture.node().kind, NodeKind::Image);
  EXPECT_EQ(picture.node().image->radius, ui::Radius(20));
  EXPECT_EQ(picture.node().width, ui::Fixed(40));
}

// ---- message row ----

ChatMessage message(std::int64_t id, std::int64_t author, std::string name, std::string text) {
  // No date is set, so a row built from this message has an empty time text unless the test fills
  // the date in.
  ChatMessage m;
  m.id = id;
  m.dialog_id = "chat1";
  m.author_id = author;
  m.author_name = std::move(name);
  m.text = std::move(text);
  return m;
}

// The spacer pushes the bubble to the far side: it comes first in a row with an own message and
// last in a row with someone else's. The reference points into the row, which must outlive it.
const ui::Node& bubble_of(const El& row) {
  const ui::Node& r = row.node();
  return r.children[0].kind == NodeKind::Space ? r.children[1] : r.children[0];
}

TEST(MessageRow, own_bubble_sits_right_in_white_and_other_sits_left_with_its_author) {
  // The other reader stands exactly at message 10, the one tested below. Equality is enough for it
  // to count as read.
  std::vector<ReaderEntry> readers = {{1, "Я", 50}, {2, "Мария", 10}};
  MessageRowContext ctx;
  ctx.own_user_id = 1;
  ctx.hide_authors = false;
  ctx.readers = readers;
  ChatMessage own = message(10, 1, "Я", "[B]Привет[/B]");
  own.edited = true;
  El row = message_row<Msg>(ctx, own);
  EXPECT_EQ(row.node().children[0].kind, NodeKind::Space);
  EXPECT_EQ(bubble_of(row).style, message_bubble_style(ui::dark_theme(), false, true, false));
  EXPECT_EQ(bubble_of(row).max_width, 620);
  // The order is body, time, edit mark, status, and the body comes without its markup tags.
  EXPECT_EQ(texts_of(row)[0], "Привет");
  EXPECT_EQ(texts_of(row)[2], "изменено");
  EXPECT_EQ(texts_of(row)[3], "прочитано");
  EXPECT_EQ(first_text(row, "Привет")->text->color, palette::white);
  EXPECT_EQ(first_text(row, "изменено")->text->color, ui::Color::white().with_alpha(0.85f));
  EXPECT_EQ(first_text(row, "прочитано")->text->color, palette::white);

  ChatMessage other = message(11, 2, "Мария Кузнецова-Длиннофамильная", "ответ");
  El left = message_row<Msg>(ctx, other);
  EXPECT_EQ(left.node().children[1].kind, NodeKind::Space);
  EXPECT_EQ(bubble_of(left).style, message_bubble_style(ui::dark_theme(), false, false, false));
  // The name has 31 characters and the limit is 30, so 29 are kept before the ellipsis.
  EXPECT_EQ(texts_of(left)[0], "Мария Кузнецова-Длиннофамильн…");
  EXPECT_EQ(first_text(left, "ответ")->text->color, palette::text);
  EXPECT_EQ(texts_of(left).size(), 3u);  // author, body, time: no status on others' messages
}

TEST(MessageRow, own_read_mark_never_counts_and_pending_messages_are_not_read) {
  std::vector<ReaderEntry> readers = {{1, "Я", 50}};
  MessageRowContext ctx;
  ctx.own_user_id = 1;
  ctx.readers = readers;
  // The only mark, at 50, is the user's own. It covers message 10 but says nothing about anyone
  // else having read it.
  EXPECT_EQ(delivery_status(ctx, message(10, 1, "", "x")), "отправлено");
  readers.push_back({2, "Мария", 9});
  // Adding an element may move the vector's storage, so the context has to be given the readers
  // again.
  ctx.readers = readers;
  EXPECT_EQ(delivery_status(ctx, message(10, 1, "", "x")), "отправлено");
  // Here the element changes in place and the context is not set again: it looks at the vector
  // itself, and the new mark of 10 shows up in the next status.
  readers.back().message_id = 10;
  EXPECT_EQ(delivery_status(ctx, message(10, 1, "", "x")), "прочитано");
  ChatMessage sys = message(10, 1, "", "x");
  sys.system = true;
  EXPECT_EQ(delivery_status(ctx, sys), std::nullopt);
}

TEST(MessageRow, a_pending_message_shows_it_is_being_sent_and_a_failed_one_that_it_was_not) {
  // The set holds positive local numbers, while the pending message carries the same number
  // negated: 4 in the set stands for message -4.
  const std::set<std::int64_t> failed = {4};
  MessageRowContext ctx;
  ctx.own_user_id = 1;
  // No set of failures has been given yet, and a pending message then counts as being sent.
  EXPECT_EQ(delivery_status(ctx, message(-3, 1, "", "x")), "отправляется…");
  ctx.failed_local_ids = &failed;
  EXPECT_EQ(delivery_status(ctx, message(-3, 1, "", "x")), "отправляется…");
  EXPECT_EQ(delivery_status(ctx, message(-4, 1, "", "x")), "не отправлено");
  EXPECT_TRUE(is_failed_send(ctx, message(-4, 1, "", "x")));
  // A message whose id is the positive 4 is not a pending one, so it does not match the entry even
  // though the number is the same.
  EXPECT_FALSE(is_failed_send(ctx, message(4, 1, "", "x")));
}

TEST(MessageRow, deleted_own_message_turns_muted_and_loses_edit_mark_status_and_actions) {
  MessageRowContext ctx;
  ctx.own_user_id = 1;
  ChatMessage m = message(10, 1, "", "удалено");
  // Edited is set together with deleted to show that deletion wins: neither the edit mark nor a
  // delivery status is left.
  m.deleted = m.edited = true;
  m.date = 1797661800000;
  El row = message_row<Msg>(ctx, m);
  EXPECT_EQ(bubble_of(row).style->background, palette::raised);
  EXPECT_EQ(first_text(row, "удалено")->text->color, palette::muted_text);
  EXPECT_EQ(texts_of(row).size(), 2u);  // body and time
  // The second text is the time, which turns muted along with the body.
  EXPECT_EQ(q::find_all(row.node(), NodeKind::Text)[1]->text->color, palette::muted_text);
  // Actions need three things at once: a message that is not deleted, a true second argument, and
  // a nonzero id. The lines below take them away one at a time.
  EXPECT_FALSE(message_offers_actions(m, true));
  m.deleted = false;
  EXPECT_TRUE(message_offers_actions(m, true));
  EXPECT_FALSE(message_offers_actions(m, false));
  m.id = 0;
  EXPECT_FALSE(message_offers_actions(m, true));
}

TEST(MessageRow, highlighted_bubble_carries_the_jump_id_and_a_two_pixel_border) {
  MessageRowContext ctx;
  ctx.own_user_id = 1;
  ctx.jump_message_id = 11;
  ctx.jump_widget_id = "jump-11";
  // The id and the thicker accent border depend on the message id equalling the jump target.
  // Message 12 in the same context gets an empty id and the usual one-pixel border, so a scroll to
  // the id has a single goal.
  El hit = message_row<Msg>(ctx, message(11, 2, "", "x"));
  EXPECT_EQ(bubble_of(hit).id, "jump-11");
  EXPECT_EQ(bubble_of(hit).style->border.width, 2);
  EXPECT_EQ(bubble_of(hit).style->border.color, palette::accent);
  El miss = message_row<Msg>(ctx, message(12, 2, "", "x"));
  EXPECT_EQ(bubble_of(miss).id, "");
  EXPECT_EQ(bubble_of(miss).style->border.width, 1);
}

TEST(MessageRow, replies_and_forwards_show_their_context) {
  std::vector<ChatMessage> loaded = {message(5, 2, "", "[I]исходный[/I] текст")};
  MessageRowContext ctx;
  ctx.messages = loaded;
  ctx.hide_authors = true;
  ChatMessage missing = message(20, 2, "Мария", "ответ");
  missing.reply_to = 123;
  // The replied-to message is not among the loaded ones, so the row can name its number but has no
  // text to quote.
  EXPECT_EQ(texts_of(message_row<Msg>(ctx, missing)), (Strings{"↪ Сообщение #123", "ответ", ""}));
  ChatMessage known = missing;
  known.reply_to = 5;
  El row = message_row<Msg>(ctx, known);
  // Message 5 is loaded, so its text is quoted under the reference line, with the markup taken
  // out. The author stays out because the context hides authors.
  EXPECT_EQ(texts_of(row), (Strings{"↪ Сообщение #5", "исходный текст", "ответ", ""}));
  EXPECT_EQ(first_text(row, "↪ Сообщение #5")->text->size, 10);

  ChatMessage fwd = message(21, 2, "", "x");
  // A forward with no title and one with an empty title read the same, so no empty quotation marks
  // appear.
  fwd.forward = ForwardInfo{};
  EXPECT_EQ(forward_line(fwd), "Переслано");
  fwd.forward->chat_title = "";
  EXPECT_EQ(forward_line(fwd), "Переслано");
  fwd.forward->chat_title = std::string(80, 'z');
  // The limit covers the whole line, not the title alone, and counts characters; in bytes the
  // Cyrillic words would make it longer.
  EXPECT_EQ(utf8_count(*forward_line(fwd)), 60u);
  fwd.forward->chat_title = "Отдел";
  EXPECT_EQ(forward_line(fwd), "Переслано из «Отдел»");
}

TEST(MessageRow, authors_hidden_in_personal_dialogs_system_and_own_messages) {
  MessageRowContext ctx;
  ctx.own_user_id = 1;
  ctx.hide_authors = true;
  // Author 2 is not the own user and has a name, so it is the hiding flag alone that removes the
  // line. The next checks clear the flag and then let an own and a system message remove it.
  EXPECT_EQ(author_line(ctx, message(1, 2, "Мария", "")), std::nullopt);
  ctx.hide_authors = false;
  EXPECT_EQ(author_line(ctx, message(1, 2, "Мария", "")), "Мария");
  EXPECT_EQ(author_line(ctx, message(1, 1, "Я", "")), std::nullopt);
  ChatMessage sys = message(1, 2, "Мария", "");
  sys.system = true;
  EXPECT_EQ(author_line(ctx, sys), std::nullopt);
}

TEST(MessageRow, blank_body_adds_nothing_and_spaces_around_words_are_kept) {
  // Blankness is judged after the markup is removed: the tags around a space leave nothing to
  // show. A body with a word keeps its outer spaces unchanged.
  EXPECT_EQ(body_text(message(1, 2, "", "[B] [/B]  ")), std::nullopt);
  EXPECT_EQ(body_text(message(1, 2, "", "  слово  ")), "  слово  ");
}

// Joins n copies with line feeds between them and none at the end, so n lines hold n - 1 breaks.
// The limits below count lines in the same way.
std::string lines_of(std::size_t n, std::string_view line) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += '\n';
    text += line;
  }
  return text;
}

TEST(MessageRow, bodies_up_to_a_thousand_lines_and_64_kib_are_shown_whole) {
  struct Case {
    const char* what;
    std::string text;
  };
  // Each piece adds 85 bytes, 38 two-byte letters and 9 single-byte characters, and is added while
  // more than 100 bytes remain. The text so ends at least 16 bytes under the limit without
  // crossing it.
  std::string long_line;
  while (long_line.size() + 100 < kBodyWholeBytes)
    long_line += "Длинная строка без переводов, слово за словом. ";
  const Case cases[] = {
      {"41 lines", lines_of(41, "строка")},
      {"3 001 characters", std::string(3001, 'x')},
      {"1 000 lines", lines_of(kBodyWholeLines, "строка [B]жирно[/B]")},
      {"almost 64 KiB in one line", long_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChatMessage m = message(1, 2, "", c.text);
    // False asks for the shortened form. Within the limits that is already the whole text, so
    // nothing is marked as cut.
    auto shown = message_body(m, false);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->cut);
    EXPECT_EQ(shown->text, bbcode_to_plain_text(c.text));
  }
}

TEST(MessageRow, longer_bodies_are_cut_at_the_limit_and_shown_whole_when_asked) {
  struct Case {
    const char* what;
    std::string text;
  };
  // The long text repeats markup all the way through, so the cut form must match the text without
  // tags, not the raw one.
  std::string huge;
  while (huge.size() < 2'000'000) huge += "Строка длинного сообщения [B]с разметкой[/B] ";
  // The first two cases pass one limit by the least possible step, a line or a byte, and stay
  // within the other. The last is far beyond the byte limit with no line break at all.
  const Case cases[] = {
      {"1 001 lines", lines_of(kBodyWholeLines + 1, "строка")},
      {"64 KiB and a byte", std::string(kBodyWholeBytes + 1, 'x')},
      {"2 MB", huge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChatMessage m = message(1, 2, "", c.text);
    auto shown = message_body(m, false);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->cut);
    EXPECT_TRUE(shown->text.ends_with("…"));
    // The largest number of whole lines has one break fewer than lines, so a cut that ended on a
    // further break would already show a line too many.
    EXPECT_LE(static_cast<std::size_t>(std::count(shown->text.begin(), shown->text.end(), '\n')),
              kBodyWholeLines - 1);
    // The ellipsis takes three bytes in UTF-8 and is added after the cut, so the size may pass the
    // limit by exactly those.
    EXPECT_LE(shown->text.size(), kBodyWholeBytes + 3);
    // Without its ellipsis the cut text must be an unchanged beginning of the plain text. A tag
    // left in would break this.
    EXPECT_TRUE(bbcode_to_plain_text(c.text).starts_with(shown->text.substr(0, shown->text.size() - 3)));
    auto whole = message_body(m, true);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->cut);
    EXPECT_EQ(whole->text, bbcode_to_plain_text(c.text));
  }
}

TEST(MessageRow, a_long_body_with_a_blank_start_still_offers_the_rest) {
  // The blanks alone exceed the byte limit, so the shortened part holds no visible word. It must
  // still come back marked as cut, or the reader would have no way to reach the word at the end.
  const ChatMessage m = message(1, 2, "", std::string(kBodyWholeBytes + 10, ' ') + "конец");
  auto shown = message_body(m, false);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->cut);
  auto whole = message_body(m, true);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->text.ends_with("конец"));
  // A body that is blank to its end has nothing further to offer, so it gives nothing in either
  // form, however long it is.
  EXPECT_EQ(message_body(message(1, 2, "", std::string(kBodyWholeBytes + 10, ' ')), true), std::nullopt);
  EXPECT_EQ(message_body(message(1, 2, "", std::string(kBodyWholeBytes + 10, ' ')), false), std::nullopt)
      << "all blank: nothing";
}

TEST(MessageRow, an_edited_long_body_shows_its_new_text) {
  std::string text(200'000, 'a');
  ChatMessage m = message(1, 2, "", text);
  EXPECT_EQ(message_body(m, true)->text, text);
  // The same question twice must give the same answer. The edits that follow keep the id and the
  // length, so a result remembered by those alone would show the old text.
  EXPECT_EQ(message_body(m, true)->text, text);
  m.text.back() = 'b';
  EXPECT_EQ(message_body(m, true)->text, m.text);
  // The changed last letter lies far beyond the cut, so the shortened text is the same as before
  // the edit.
  EXPECT_EQ(message_body(m, false)->text, std::string(kBodyWholeBytes, 'a') + "…");
  m.text[0] = 'c';
  // A change of the first letter does fall inside the shown part: one new letter and one fewer of
  // the old ones fill the same limit.
  EXPECT_EQ(message_body(m, false)->text, "c" + std::string(kBodyWholeBytes - 1, 'a') + "…");
}

// ---- message list ----

class LocalDay : public ::testing::Test {
 protected:
  // Days and clock times in the list depend on the local zone, which is fixed here for the length
  // of one test.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // Copied before setenv, because changing the variable may invalidate the pointer that getenv
    // returned.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TZ", "MSK-3", 1);
    tzset();
  }
  void TearDown() override {
    // Puts back exactly the earlier state, including a variable that was not set, and tzset makes
    // the library read it again.
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_;
};

// 2026-12-19 00:00 local (UTC+3) is 2026-12-18 21:00 UTC.
constexpr std::int64_t kMidnight = 1797627600000;

// Rows use a default context, with no own user and no readers, so a row adds its body and time
// without a status. The waiting flag comes last here to allow a default; message_list itself takes
// it before the time.
El list_of(const std::vector<ChatMessage>& ms, bool more, bool loading, std::int64_t now,
           bool awaiting = false) {
  return message_list<Msg>(ms, more, loading, awaiting, now, Msg{"older", ""},
                           [](const ChatMessage& m) { return message_row<Msg>(MessageRowContext{}, m); });
}

TEST_F(LocalDay, date_chip_before_each_new_local_day_across_midnight) {
  std::vector<ChatMessage> ms = {message(1, 2, "", "a"), message(2, 2, "", "b"), message(3, 2, "", "c"),
                                 message(4, 2, "", "d")};
  ms[0].date = kMidnight - 86'400'000 - 60'000;  // 17.12 23:59
  // This message and the next are two minutes apart and fall on the same day in UTC, 20:59 and
  // 21:01 on the 18th. The chip between them appears because days are compared in local time.
  ms[1].date = kMidnight - 60'000;               // вчера 23:59
  ms[2].date = kMidnight + 60'000;               // сегодня 00:01
  ms[3].date = kMidnight + 3'600'000;            // сегодня 01:00
  // Now is 02:00 on the 19th. The fourth message shares its local day with the third, so no chip
  // comes before it.
  El list = list_of(ms, false, false, kMidnight + 7'200'000);
  EXPECT_EQ(texts_of(list), (Strings{"17.12.2026", "a", "23:59", "Вчера", "b", "23:59", "Сегодня", "c",
                                     "00:01", "d", "01:00"}));
  const ui::Node* scroll = q::find_by_id(list.node(), "message-scroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->kind, NodeKind::Scrollable);
}

TEST_F(LocalDay, future_day_is_written_out) {
  std::vector<ChatMessage> ms = {message(1, 2, "", "a")};
  // One day and one second past midnight is the 20th, while now is the 19th. Such a day has no
  // word of its own and gets its date.
  ms[0].date = kMidnight + 86'400'000 + 1000;
  EXPECT_EQ(texts_of(list_of(ms, false, false, kMidnight + 1000))[0], "20.12.2026");
}

TEST(MessageList, messages_being_sent_come_after_the_history_in_the_order_they_were_sent) {
  // The open list keeps ascending ids, so two pending sends (local ids 100, then 200) come first.
  std::vector<ChatMessage> ms = {message(-200, 1, "", "second send"), message(-100, 1, "", "first send"),
                                 message(7, 2, "", "old"), message(9, 2, "", "newer")};
  // Equal dates leave the ids as the one thing that can set the order: positive ids first,
  // ascending, then pending ones from -100 to -200.
  for (auto& m : ms) m.date = 0;
  Strings bodies;
  for (const std::string& t : texts_of(list_of(ms, false, false, 0))) {
    // Picks the bodies out of the row texts: the pending ones contain a space and the two others
    // are named. Times and any one-word date chip drop out.
    if (t.find(' ') != std::string::npos || t == "old" || t == "newer") bodies.push_back(t);
  }
  EXPECT_EQ(bodies, (Strings{"old", "newer", "first send", "second send"}));
}

TEST(MessageList, load_older_row_above_the_empty_notice_and_no_button_while_loading) {
  El idle = list_of({}, true, false, 0);
  EXPECT_EQ(texts_of(idle), (Strings{"Показать более ранние", "Сообщений пока нет"}));
  EXPECT_EQ(*button(idle, "Показать более ранние").message, (Msg{"older", ""}));
  // While older messages load, the button gives way to plain text, so the request cannot be sent a
  // second time. The notice about an empty list stays below it.
  El loading = list_of({}, true, true, 0);
  EXPECT_EQ(texts_of(loading), (Strings{"Загрузка...", "Сообщений пока нет"}));
  EXPECT_TRUE(q::buttons(loading).empty());
  EXPECT_EQ(texts_of(list_of({}, false, false, 0)), (Strings{"Сообщений пока нет"}));
}

TEST(MessageList, an_empty_list_whose_messages_have_not_arrived_says_loading_not_empty) {
  // An empty list that is still waiting for its messages shows loading where the empty notice
  // would be. The row for older messages above it is decided separately.
  EXPECT_EQ(texts_of(list_of({}, false, false, 0, true)), (Strings{"Загрузка..."}));
  EXPECT_EQ(texts_of(list_of({}, true, false, 0, true)), (Strings{"Показать более ранние", "Загрузка..."}));
  std::vector<ChatMessage> ms = {message(7, 2, "", "old")};
  // Once there is a message to show, the waiting flag has no visible effect, so neither notice may
  // appear.
  for (const std::string& t : texts_of(list_of(ms, false, false, 0, true))) {
    EXPECT_NE(t, "Загрузка...");
    EXPECT_NE(t, "Сообщений пока нет");
  }
}

// ---- folder tabs ----

struct Tab {
  // folder_tabs takes the element type as a template argument, so a plain struct with these fields
  // is enough for the test.
  std::string code, title;
  std::optional<std::uint32_t> unread;
};

TEST(FolderTabs, three_to_a_row_and_only_the_highlighted_code_selected) {
  std::vector<Tab> tabs;
  // Seven tabs fill rows of 3, 3 and 1. The first is then replaced by one with a counter, which
  // becomes part of its label but not of its message: that carries the code.
  for (int i = 0; i < 7; ++i)
    tabs.push_back({"f" + std::to_string(i), "Папка " + std::to_string(i), std::nullopt});
  tabs[0] = {"all", "Все", 12u};
  auto select = [](const std::string& id) { return Msg{"folder", id}; };
  El strip = folder_tabs<Msg>(tabs, "f4", select);
  ASSERT_EQ(strip.node().children.size(), 3u);
  EXPECT_EQ(strip.node().children[0].children.size(), 3u);
  EXPECT_EQ(strip.node().children[1].children.size(), 3u);
  EXPECT_EQ(strip.node().children[2].children.size(), 1u);
  EXPECT_EQ(*button(strip, "Все 12").message, (Msg{"folder", "all"}));
  for (const auto& b : q::buttons(strip)) {
    // The hovered state is used because there an unselected tab has a background too, so the two
    // must differ in colour.
    const bool selected = b.label == "Папка 4";
    EXPECT_EQ(b.style(ui::ButtonStatus::Hovered).background, selected ? palette::selected : palette::raised)
        << b.label;
  }
  // An empty code matches no tab, so no tab may look selected.
  El none = folder_tabs<Msg>(tabs, "", select);
  for (const auto& b : q::buttons(none))
    EXPECT_NE(b.style(ui::ButtonStatus::Active).background, palette::selected);
  EXPECT_TRUE(folder_tabs<Msg>(std::vector<Tab>{}, "all", select).node().children.empty());
}

// ---- composer ----

ComposerFacts ready(std::string_view text) {
  // The starting point in which, given some text, all three buttons work. Each case then takes
  // something away.
  ComposerFacts f;
  f.own_user_id = 1;
  f.dialog_open = true;
  f.text = text;
  f.attach_allowed = true;
  f.recording_allowed = true;
  return f;
}

El composer_of(const ComposerFacts& f, const ui::EditorContent& content) {
  // Each handler returns a message with its own kind, so a button wired to the wrong handler shows
  // up in the comparison.
  ComposerHandlers<Msg> h;
  h.on_action = [](ui::EditorAction a) { return Msg{"compose", a.text}; };
  // Enter alone becomes a message of the application. With Shift, and for other keys, the editor
  // keeps its default behaviour.
  h.key_binding = [](const ui::KeyPress& k) {
    return k.key == ui::Key::Enter && !k.modifiers.shift ? ui::Binding<Msg>::custom(Msg{"enter", ""})
                                                         : ui::Binding<Msg>::default_binding();
  };
  h.send = Msg{"send", ""};
  h.attach = Msg{"attach", ""};
  h.record = Msg{"record", ""};
  return composer<Msg>(content, f, std::move(h));
}

TEST(Composer, enable_matrix_of_send_attach_and_record) {
  struct Case {
    const char* what;
    ComposerFacts facts;
    bool send, attach, record;
  };
  // Whether attaching and recording are allowed is the application's rule (app/rules.hpp); the facts
  // carry its answer the way composer_view sets them.
  ComposerFacts blank = ready(" \n\t ");
  ComposerFacts editing = ready("x");
  editing.editing = true;
  editing.attach_allowed = false;
  editing.recording_allowed = false;
  ComposerFacts read_only = ready("x");
  // Both fields are set because a refusal to post needs the chat info to be present. The case
  // further down, with info present and posting not refused, can still send.
  read_only.chat_info_present = true;
  read_only.chat_can_post = false;
  read_only.attach_allowed = false;
  read_only.recording_allowed = false;
  ComposerFacts no_attach = ready("x");
  no_attach.attach_allowed = false;
  ComposerFacts no_recording = ready("x");
  no_recording.recording_allowed = false;
  ComposerFacts signed_out = ready("x");
  // The text stays, so it is the missing user alone that disables sending here.
  signed_out.own_user_id.reset();
  signed_out.attach_allowed = false;
  signed_out.recording_allowed = false;
  ComposerFacts info_ok = ready("x");
  info_ok.chat_info_present = true;
  // The three flags are send, attach and record. Blank text stops sending alone, since a file or a
  // recording needs no text, and editing leaves just the send button, which then saves.
  const Case cases[] = {
      {"blank text", blank, false, true, true},
      {"one letter", ready("a"), true, true, true},
      {"editing", editing, true, false, false},
      {"read-only chat", read_only, false, false, false},
      {"attaching refused", no_attach, true, false, true},
      {"recording refused", no_recording, true, true, false},
      {"signed out", signed_out, false, false, false},
      {"chat info allows posting", info_ok, true, true, true},
  };
  for (const Case& c : cases) {
    El tree = composer_of(c.facts, ui::EditorContent(c.facts.text));
    // The send button changes its label while editing, so it has to be looked up by the label of
    // the case.
    const char* send_label = c.facts.editing ? "Сохранить" : "Отправить";
    EXPECT_EQ(button(tree, send_label).enabled, c.send) << c.what;
    EXPECT_EQ(button(tree, "Прикрепить").enabled, c.attach) << c.what;
    EXPECT_EQ(button(tree, "Записать WAV").enabled, c.record) << c.what;
  }
  El enabled = composer_of(ready("a"), ui::EditorContent("a"));
  EXPECT_EQ(*button(enabled, "Отправить").message, (Msg{"send", ""}));
  EXPECT_EQ(*button(enabled, "Прикрепить").message, (Msg{"attach", ""}));
  EXPECT_EQ(*button(enabled, "Записать WAV").message, (Msg{"record", ""}));
}

TEST(Composer, placeholder_label_and_hint_follow_editing_recording_and_read_only) {
  ComposerFacts editing = ready("");
  editing.editing = true;
  El e = composer_of(editing, ui::EditorContent());
  EXPECT_EQ(q::find_editor(e)->placeholder, "Новый текст сообщения...");
  EXPECT_TRUE(has_text(e, "Сохранить"));
  El plain = composer_of(ready(""), ui::EditorContent());
  EXPECT_EQ(q::find_editor(plain)->placeholder, "Сообщение...");
  EXPECT_TRUE(has_text(
      plain,
      "Enter — отправить текст, Shift+Enter — новая строка. Перетащите до 20 файлов по 25 МБ. WAV до 2:00"));
  // A finished or running recording replaces the keyboard hint with the recording's own format and
  // limit.
  ComposerFacts rec = ready("");
  rec.recording_present = true;
  EXPECT_TRUE(has_text(composer_of(rec, ui::EditorContent()),
                       "WAV PCM 48 кГц моно 16 бит · до 2:00 · отправка только по кнопке «Отправить»"));
  ComposerFacts ro = ready("");
  ro.chat_info_present = true;
  ro.chat_can_post = false;
  El r = composer_of(ro, ui::EditorContent());
  EXPECT_TRUE(has_text(r, "Чат только для чтения: отправка, запись и действия недоступны"));
  EXPECT_TRUE(q::find_editor(r)->enabled);  // the editor stays editable
}

TEST(Composer, editor_reports_actions_and_enter_goes_through_the_binding) {
  El tree = composer_of(ready("a"), ui::EditorContent("a"));
  // The editor is found by its key here and not merely as the one in the tree, so the key has to
  // be set by the composer.
  auto ed = q::find_editor(tree, kComposerKey);
  ASSERT_TRUE(ed);
  // The action's text goes through the handler into the message, which shows that the composer
  // hands the action on unchanged.
  ui::EditorAction a;
  a.text = "ab";
  EXPECT_EQ(ed->act(a), (Msg{"compose", "ab"}));
  EXPECT_EQ(ed->press({ui::Key::Enter, {}, false, true}).message, (Msg{"enter", ""}));
  // With Shift the binding reports the default kind and no message of the application, so the
  // editor is left to add the line break.
  EXPECT_EQ(ed->press({ui::Key::Enter, {.shift = true}, false, true}).kind, ui::Binding<Msg>::Kind::Default);
  EXPECT_EQ(ed->style(ui::InputStatus::Focused), editor_style(ui::dark_theme(), ui::InputStatus::Focused));
}

// ---- sign-in card ----

TEST(LoginCard, rows_of_each_state) {
  const Msg login{"login", ""}, copy{"copy", ""};
  El idle = login_screen<Msg>(LoginCard::Idle, std::nullopt, login, copy);
  EXPECT_EQ(texts_of(idle), (Strings{"Qov Zura", "Нативный клиент Telvara", "Войти через Telvara"}));
  EXPECT_EQ(*button(idle, "Войти через Telvara").message, login);
  // In the idle state an error adds a last line with a prefix and leaves the rest in place, so the
  // user can try again.
  El failed = login_screen<Msg>(LoginCard::Idle, std::string("нет сети"), login, copy);
  EXPECT_EQ(texts_of(failed).back(), "Ошибка: нет сети");
  EXPECT_EQ(first_text(failed, "Ошибка: нет сети")->text->color, palette::error_text);
  El running = login_screen<Msg>(LoginCard::Running, std::nullopt, login, copy);
  EXPECT_EQ(texts_of(running), (Strings{"Qov Zura", "Подготовка входа…"}));
  // No button is offered while sign-in is being prepared, so it cannot be started twice.
  EXPECT_TRUE(q::buttons(running).empty());
  El link = login_screen<Msg>(LoginCard::LinkReady, std::nullopt, login, copy);
  EXPECT_EQ(texts_of(link).size(), 4u);
  EXPECT_EQ(*button(link, "Скопировать ссылку для входа").message, copy);
  // Here the error text is shown as given, without the prefix used in the idle state, and there is
  // no button: the settings have to be completed first.
  El setup = login_screen<Msg>(LoginCard::SettingsMissing, std::string("нет QOV_OAUTH_PORTAL"), login, copy);
  EXPECT_EQ(texts_of(setup),
            (Strings{"Qov Zura", "Нужна настройка OAuth", "нет QOV_OAUTH_PORTAL", kSettingsHint}));
  EXPECT_NE(std::string(kSettingsHint).find(".env.example"), std::string::npos);
  EXPECT_TRUE(q::buttons(setup).empty());
}

// ---- chat pane header ----

ChatHeaderMessages<Msg> header_messages() {
  // The values are matched to the fields by position and share one type, so a changed field order
  // would still compile and swap the messages. The order is info, pins, search, rename, mute, pin,
  // leave, delete.
  return {{"info", ""}, {"pins", ""}, {"search", ""}, {"rename", ""},
          {"mute", ""}, {"pin", ""},  {"leave", ""},  {"delete", ""}};
}

TEST(ChatHeader, captions_of_a_found_group_and_of_an_unknown_dialog) {
  ChatHeaderFacts group;
  group.title = "Проект";
  // A muted and pinned chat offers the opposite actions, so the captions expected below are to
  // unmute and unpin.
  group.found = group.group = group.muted = group.pinned = true;
  group.pins_count = 3;
  group.online = false;
  El g = chat_header<Msg>(group, std::nullopt, header_messages());
  // A group has the eighth button, which deletes the chat for everyone. The unknown dialog below
  // has seven, and its leave button says hide instead.
  EXPECT_EQ(q::buttons(g).size(), 8u);
  for (const char* label : {"Участники", "Закреплённые (3)", "Поиск в чате", "Переименовать", "Включить звук",
                            "Открепить", "Выйти", "Удалить чат для всех"}) {
    EXPECT_TRUE(button(g, label).enabled) << label;
  }
  EXPECT_EQ(*button(g, "Удалить чат для всех").message, (Msg{"delete", ""}));
  EXPECT_TRUE(has_text(g, "нет связи, показан кэш"));

  ChatHeaderFacts unknown;
  unknown.title = "Диалог 42";
  unknown.muted = unknown.pinned = true;  // ignored for a dialog not found
  // Open panels turn the captions into ones that close them, and the pins caption then carries no
  // count.
  unknown.pins_open = unknown.search_open = true;
  El u = chat_header<Msg>(unknown, std::nullopt, header_messages());
  Strings labels;
  for (const auto& b : q::buttons(u)) labels.push_back(b.label);
  // The whole list is compared, so this fixes the order of the buttons and the absence of the
  // delete button as well.
  EXPECT_EQ(labels, (Strings{"Участники", "Скрыть закреплённые", "Закрыть поиск", "Переименовать",
                             "Без звука", "Закрепить", "Скрыть"}));
  EXPECT_FALSE(has_text(u, "нет связи, показан кэш"));
}

// ---- sidebar ----

SidebarHandlers<Msg> sidebar_handlers() {
  // Each handler has a kind of its own. The two that take a text pass it on, so tests can tell
  // which dialog was opened and what was typed.
  SidebarHandlers<Msg> h;
  h.logout = {"logout", ""};
  h.new_chat = {"new", ""};
  h.retry = {"retry", ""};
  h.read_all = {"read_all", ""};
  h.show_more = {"more", ""};
  h.next_page = {"next", ""};
  h.toggle_notifications = {"notify", ""};
  h.toggle_text = {"text", ""};
  h.toggle_sound = {"sound", ""};
  h.filter_changed = [](std::string t) { return Msg{"filter", std::move(t)}; };
  h.open_dialog = [](std::string id) { return Msg{"open", std::move(id)}; };
  return h;
}

El sidebar_of(const SidebarFacts& f) {
  // The element slot gets an empty column, which adds no texts or buttons to the ones being
  // counted.
  return sidebar<Msg>(f, sidebar_handlers(), El(ui::Node(NodeKind::Column)), std::nullopt);
}

std::size_t chat_rows(const El& tree) {
  std::size_t n = 0;
  // A button may have no message, so that is checked before its kind is read. Counting by the open
  // kind keeps the sidebar's other buttons out.
  for (const auto& b : q::buttons(tree)) n += b.message && b.message->kind == "open";
  return n;
}

TEST(Sidebar, list_is_capped_at_the_visible_count_with_show_more_until_all_are_shown) {
  std::vector<Chat> chats;
  // With 450 chats the default limit shows 200, the next 400, and 600 exceeds the list, so all 450
  // appear and the button goes away.
  for (int i = 0; i < 450; ++i) chats.push_back(chat(std::to_string(i), "Чат " + std::to_string(i)));
  SidebarFacts f;
  f.source = chats;
  f.open_dialog = "3";
  EXPECT_EQ(chat_rows(sidebar_of(f)), 200u);
  EXPECT_EQ(*button(sidebar_of(f), "Показать ещё").message, (Msg{"more", ""}));
  f.visible = 400;
  EXPECT_EQ(chat_rows(sidebar_of(f)), 400u);
  f.visible = 600;
  El all = sidebar_of(f);
  EXPECT_EQ(chat_rows(all), 450u);
  EXPECT_FALSE(q::find_button(all, "Показать ещё"));
  // Rows have ids made of a prefix and the dialog id, which finds the open dialog's row among
  // hundreds.
  EXPECT_EQ(q::find_by_id(all.node(), "chat-3")->button->style(ui::ButtonStatus::Active).background,
            palette::selected);
  // As many chats as the limit is the edge case: nothing is hidden, so no button may be offered.
  // The facts get the list again because it has changed its length.
  chats.resize(200);
  f.source = chats;
  f.visible = 200;
  EXPECT_FALSE(q::find_button(sidebar_of(f), "Показать ещё"));
}

TEST(Sidebar, offline_is_shown_with_no_dialog_open_and_a_dialog_with_unsent_text_shows_it) {
  std::vector<Chat> chats = {chat("1", "Анна"), chat("2", "Борис")};
  // Drafts are kept by dialog id. One belongs to the dialog opened below, and the other holds a
  // line break that must turn into a space in the row.
  const std::map<std::string, std::string> drafts = {{"2", "не\nотправлено"}, {"1", "открыт"}};
  SidebarFacts f;
  f.source = chats;
  EXPECT_FALSE(first_text(sidebar_of(f), "нет связи, показан кэш"));
  f.online = false;
  // The tree is named because the nodes found in it are used in later statements.
  const El offline = sidebar_of(f);
  ASSERT_TRUE(first_text(offline, "нет связи, показан кэш"));
  f.online = true;
  // The cache problem has its own line, shown while online as well.
  f.cache_problem = "Нет места на диске: новые сообщения не сохраняются";
  EXPECT_TRUE(first_text(sidebar_of(f), "Нет места на диске: новые сообщения не сохраняются"));
  f.cache_problem.reset();
  f.drafts = &drafts;
  f.open_dialog = "1";
  const El with_drafts = sidebar_of(f);
  const auto draft = first_text(with_drafts, "Черновик: не отправлено");
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->text->color, palette::error_text);
  EXPECT_FALSE(first_text(with_drafts, "Черновик: открыт"))
      << "the open dialog's composer shows its own text";
}

TEST(Sidebar, search_input_emits_the_whole_new_text) {
  SidebarFacts f;
  f.filter = "ан";
  const El tree = sidebar_of(f);  // the found input points into it
  auto in = q::find_input(tree, "Поиск по чатам");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->value, "ан");
  EXPECT_EQ(in->type("анна"), (Msg{"filter", "анна"}));
  EXPECT_EQ(in->style(ui::InputStatus::Active), text_input_style(ui::dark_theme(), ui::InputStatus::Active));
}

TEST(Sidebar, empty_states_of_each_mode) {
  std::vector<Chat> chats = {chat("1", "Анна")};
  // A folder set that names none of the loaded chats: the personal folder is then empty although
  // the chat list is not.
  const std::unordered_set<std::string> elsewhere = {"99"};
  struct Case {
    const char* what;
    SidebarMode mode;
    bool with_chats;
    const char* filter;
    bool loading;
    std::optional<std::string_view> error;
    const std::unordered_set<std::string>* folder;
    Strings want_tail;
  };
  // Loading appears twice in its case, as the texts expected at the end show, so a single loading
  // line would fail.
  const Case cases[] = {
      {"all, empty", SidebarMode::All, false, "", false, {}, nullptr, {"Чатов пока нет"}},
      {"all, filtered out", SidebarMode::All, true, "zzz", false, {}, nullptr, {"Ничего не найдено"}},
      {"server, empty page", SidebarMode::Server, false, "", false, {}, nullptr, {"В папке пока пусто"}},
      {"server, loading", SidebarMode::Server, false, "", true, {}, nullptr, {"Загрузка...", "Загрузка..."}},
      {"server, failed",
       SidebarMode::Server,
       false,
       "",
       false,
       "сбой",
       nullptr,
       {"Не удалось загрузить папку", "Ошибка папки: сбой"}},
      {"personal, none present",
       SidebarMode::Personal,
       true,
       "",
       false,
       {},
       &elsewhere,
       {"В локальной папке нет текущих чатов"}},
  };
  for (const Case& c : cases) {
    SidebarFacts f;
    f.mode = c.mode;
    f.lock_dialog_mode = true;  // no notification row at the end of the top part
    if (c.with_chats) f.source = chats;
    f.filter = c.filter;
    f.folder_loading = c.loading;
    f.folder_error = c.error;
    f.folder = c.folder;
    Strings t = texts_of(sidebar_of(f));
    // Only the end of the texts is compared, because the parts above the list are the same in each
    // case. The subtraction needs at least as many texts as are expected.
    Strings tail(t.end() - static_cast<std::ptrdiff_t>(c.want_tail.size()), t.end());
    EXPECT_EQ(tail, c.want_tail) << c.what;
  }
  SidebarFacts more;
  more.mode = SidebarMode::Server;
  // The page itself is empty, and still the button for the next one must be there: an empty page
  // does not mean the folder has ended.
  more.folder_has_more = true;
  EXPECT_EQ(*button(sidebar_of(more), "Загрузить ещё с портала").message, (Msg{"next", ""}));
}

TEST(Sidebar, locked_mode_hides_read_all_and_notifications_but_keeps_the_rest) {
  std::vector<Chat> chats = {chat("1", "Анна")};
  SidebarFacts f;
  f.source = chats;
  f.own_name = "Анна Смирнова";
  f.notify_enabled = true;
  // Of 100 letters 79 remain before the ellipsis. The limit of 80 applies to the error alone, and
  // the prefix comes on top.
  const std::string error(100, 'e');
  f.notification_error = error;
  El open = sidebar_of(f);
  EXPECT_TRUE(q::find_button(open, "Прочитать все"));
  EXPECT_TRUE(q::find_button(open, "Уведомления: вкл"));
  EXPECT_TRUE(q::find_button(open, "Текст: выкл"));
  EXPECT_TRUE(q::find_button(open, "Звук: выкл"));
  EXPECT_TRUE(has_text(open, "Уведомления: " + std::string(79, 'e') + "…"));
  // The same facts are used again with just this flag changed, so what disappears is due to the
  // lock. Search and the chat rows must remain.
  f.lock_dialog_mode = true;
  El locked = sidebar_of(f);
  EXPECT_FALSE(q::find_button(locked, "Прочитать все"));
  EXPECT_FALSE(q::find_button(locked, "Уведомления: вкл"));
  for (const char* label : {"Выйти", "Новый чат", "Обновить"})
    EXPECT_TRUE(q::find_button(locked, label)) << label;
  EXPECT_TRUE(q::find_input(locked, "Поиск по чатам"));
  EXPECT_EQ(chat_rows(locked), 1u);
  f.lock_dialog_mode = false;
  // The text and sound switches belong to enabled notifications, so they go away with them while
  // the main switch stays to turn them on again.
  f.notify_enabled = false;
  El off = sidebar_of(f);
  EXPECT_TRUE(q::find_button(off, "Уведомления: выкл"));
  EXPECT_FALSE(q::find_button(off, "Текст: выкл"));
  EXPECT_FALSE(q::find_button(off, "Звук: выкл"));
}

TEST(Sidebar, header_shows_the_own_name_cut_to_22_or_a_dash) {
  SidebarFacts f;
  f.lock_dialog_mode = true;
  EXPECT_TRUE(has_text(sidebar_of(f), "—"));
  // The name has 25 characters. At a limit of 22, the ellipsis takes one place and 21 characters
  // are kept.
  f.own_name = "Александра Константиновна";
  EXPECT_TRUE(has_text(sidebar_of(f), "Александра Константин…"));
}

}  // namespace
}  // namespace qov::views
