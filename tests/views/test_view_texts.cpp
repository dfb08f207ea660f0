// The texts of the screens that follow rules: read receipts, presence lines, chat row and tab labels,
// header title and subtitle, and the sidebar filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "views/chat_filter.hpp"
#include "views/chat_texts.hpp"
#include "views/one_line.hpp"
#include "views/presence_lines.hpp"
#include "views/receipt_text.hpp"

namespace qov::views {
namespace {

ChatMessage msg(std::int64_t id) {
  ChatMessage m;
  m.id = id;
  return m;
}

// The last value is the id up to which this user has read; the receipt compares it with the newest
// message id.
ReaderEntry reader(std::int64_t user, std::string name, std::int64_t read) {
  return ReaderEntry{user, std::move(name), read};
}

TEST(ReadReceipt, table_of_readers_counts_every_reader_of_the_newest_message) {
  // The newest message, 9, is deliberately not the last element. Going by position would pick 7,
  // and the reader at 8 would then count.
  const std::vector<ChatMessage> messages = {msg(5), msg(9), msg(7)};
  struct Case {
    const char* what;
    std::vector<ReaderEntry> readers;
    std::optional<std::string> want;
  };
  // A reader counts when the read id is at least 9, so 10 counts too. Up to four names are listed
  // and the remaining readers, named or not, go into the trailing number: six readers with four
  // names give 6 - 4 = 2, and seven named ones give 7 - 4 = 3. Ids appear when no counted reader
  // has a name.
  const Case cases[] = {
      {"nobody", {}, std::nullopt},
      {"one lower than the newest does not count", {reader(1, "Анна", 8)}, std::nullopt},
      {"equal to the newest counts", {reader(1, "Анна", 9)}, "читали: Анна"},
      {"no names lists the ids", {reader(3, "", 9), reader(4, "", 10), reader(5, "", 9)}, "читали: 3, 4, 5"},
      {"three others, two named: the third is counted",
       {reader(1, "Анна", 9), reader(2, "", 9), reader(3, "Борис", 9)},
       "читали: Анна, Борис и ещё 1"},
      {"four named",
       {reader(1, "A", 9), reader(2, "B", 9), reader(3, "C", 9), reader(4, "D", 9)},
       "читали: A, B, C, D"},
      {"six, two unnamed: four names and 2",
       {reader(1, "A", 9), reader(2, "", 9), reader(3, "B", 9), reader(4, "C", 9), reader(5, "", 9),
        reader(6, "D", 9)},
       "читали: A, B, C, D и ещё 2"},
      {"seven named: four and 3",
       {reader(1, "A", 9), reader(2, "B", 9), reader(3, "C", 9), reader(4, "D", 9), reader(5, "E", 9),
        reader(6, "F", 9), reader(7, "G", 9)},
       "читали: A, B, C, D и ещё 3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_receipt_text(messages, c.readers), c.want) << c.what;
  }
}

TEST(ReadReceipt, pending_or_empty_lists_have_no_receipt) {
  // The reader is at 100, past each id used below, so a plain comparison would report a receipt.
  // The missing receipt has to come from the newest id not being positive.
  const std::vector<ReaderEntry> readers = {reader(1, "Анна", 100)};
  EXPECT_EQ(read_receipt_text({}, readers), std::nullopt);
  const std::vector<ChatMessage> pending = {msg(-2), msg(-1)};
  EXPECT_EQ(read_receipt_text(pending, readers), std::nullopt);
  const std::vector<ChatMessage> zero = {msg(0)};
  EXPECT_EQ(read_receipt_text(zero, readers), std::nullopt);
}

// Pins the process-wide time zone for tests that print local times and puts the earlier value back
// afterwards, so other tests in the same run are not affected.
class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // The value is copied because the pointer from getenv may stop being valid once setenv changes
    // the variable.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    // POSIX gives the offset as what is added to local time to reach UTC, hence the minus for a
    // zone ahead of UTC. The tzset call after it makes the C library take up the change.
    setenv("TZ", "MSK-3", 1);  // UTC+3 without daylight saving, no zone files needed
    tzset();
  }
  void TearDown() override {
    // A variable that was absent is removed again instead of being left set, which is why the
    // saved value is optional.
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(LocalTime, presence_lines_need_the_matching_user_and_a_known_status_or_activity) {
  // 2026-12-19 06:30 UTC is 09:30 local.
  const std::int64_t when = 1797661800000;
  const PresenceFacts online{42, kPresenceOnline, when};
  EXPECT_EQ(presence_lines(online, 42),
            (std::vector<std::string>{"Статус (снимок): в сети", "Активность: 19.12.2026 09:30"}));
  // The facts describe user 42. Asking about another user, about id 0, or with no facts at all
  // gives no lines.
  EXPECT_TRUE(presence_lines(online, 43).empty());
  EXPECT_TRUE(presence_lines(online, 0).empty());
  EXPECT_TRUE(presence_lines(std::nullopt, 42).empty());
  // The two lines are independent: an unknown status drops the first and keeps the activity, while
  // an activity of 0 or none drops the second and keeps the status.
  EXPECT_EQ(presence_lines(PresenceFacts{42, kPresenceNone, when}, 42),
            (std::vector<std::string>{"Активность: 19.12.2026 09:30"}));
  EXPECT_EQ(presence_lines(PresenceFacts{42, kPresenceDnd, 0}, 42),
            (std::vector<std::string>{"Статус (снимок): не беспокоить"}));
  EXPECT_EQ(presence_lines(PresenceFacts{42, kPresenceAway, std::nullopt}, 42),
            (std::vector<std::string>{"Статус (снимок): отошёл"}));
}

TEST_F(LocalTime, dialog_presence_parses_the_dialog_id_strictly) {
  const PresenceFacts p{42, kPresenceMobileOnline, std::nullopt};
  // With no chat at hand the id alone decides. A leading plus is accepted; a trailing letter is
  // refused, and so are twenty nines, which exceed a 64-bit integer (about 9.2e18).
  EXPECT_EQ(dialog_presence_lines(nullptr, p, "+42"),
            (std::vector<std::string>{"Статус (снимок): в сети (мобильный)"}));
  EXPECT_TRUE(dialog_presence_lines(nullptr, p, "42a").empty());
  EXPECT_TRUE(dialog_presence_lines(nullptr, p, "99999999999999999999").empty());
  // When the chat is known, its kind matters too: a group has no presence even though its id reads
  // as the matching user number.
  Chat group;
  group.dialog_id = "42";
  group.kind = "chat";
  EXPECT_TRUE(dialog_presence_lines(&group, p, "42").empty());
  Chat personal = group;
  personal.kind = "user";
  EXPECT_EQ(dialog_presence_lines(&personal, p, "42").size(), 1u);
  EXPECT_TRUE(dialog_presence_lines(&personal, p, "43").empty());
}

TEST_F(LocalTime, local_datetime_is_none_outside_the_calendar) {
  EXPECT_EQ(format_local_datetime(0), std::nullopt);
  EXPECT_EQ(format_local_datetime(-5), std::nullopt);
  // The largest value lies about 292 million years ahead and must give no text rather than a
  // nonsense date. One second after the epoch, below, is 03:00 in the fixture's zone.
  EXPECT_EQ(format_local_datetime(INT64_MAX), std::nullopt);
  EXPECT_EQ(format_local_datetime(1000), "01.01.1970 03:00");
}

TEST(ChatTexts, preview_turns_each_line_break_into_a_space_and_marks_files) {
  Chat c;
  EXPECT_EQ(chat_preview_line(c), "");
  // The preview has to be set before its text can be written through it; without one the line is
  // empty, as checked above.
  c.last_message = MessagePreview{};
  c.last_message->text = "a\r\nb";
  // CR and LF are replaced one by one, so a Windows line break leaves two spaces.
  EXPECT_EQ(chat_preview_line(c), "a  b");
  c.last_message->has_file = true;
  EXPECT_EQ(chat_preview_line(c), "a  b (файл)");
  // Text of nothing but spaces counts as no text, so the file mark stands alone as a word instead
  // of following in brackets.
  c.last_message->text = "   ";
  EXPECT_EQ(chat_preview_line(c), "Файл");
  c.last_message->text = "[B]x[/B]";
  EXPECT_EQ(chat_preview_line(c), "[B]x[/B] (файл)");  // markup as stored
}

TEST(ChatTexts, control_characters_in_titles_names_and_previews_become_spaces) {
  struct Case {
    const char* name;
    std::string text;
    std::string line;
  };
  // The case with NUL passes its length of 6, since a string built from the bare literal would end
  // at the NUL. U+0085, U+2028 and U+2029 take several bytes in UTF-8 yet become one space each,
  // so the replacement goes by character and not by byte.
  const std::vector<Case> cases = {
      {"line feed", "Проект\nАльфа", "Проект Альфа"},
      {"carriage return and line feed", "a\r\nb", "a  b"},
      {"tab, NUL and DEL", std::string("a\tb\0c\x7f", 6), "a b c "},
      {"C1 next line", "a\u0085b", "a b"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a b c"},
      {"letters, emoji and no-break space stay", "Ёж 🦔\u00a0x", "Ёж 🦔\u00a0x"},
  };
  for (const Case& c : cases) EXPECT_EQ(one_line(c.text), c.line) << c.name;
  // The limit includes the ellipsis: of seven characters, two are kept, the letter and the space
  // made from the line break, and the ellipsis is the third.
  EXPECT_EQ(one_line("а\nб\nв\nг", 3), "а …");

  Chat chat;
  chat.dialog_id = "chat7";
  chat.title = "Проект\nАльфа";
  // From here on the same replacement is checked through the functions that build titles, tab
  // labels, previews and drafts. Spaces made at the end are kept, as the preview with a trailing
  // line separator shows.
  EXPECT_EQ(chat_row_title(chat), "Проект Альфа");
  EXPECT_EQ(chat_header_title(&chat, "chat7"), "Проект Альфа");
  EXPECT_EQ(folder_tab_label("Папка\n2", std::nullopt), "Папка 2");
  chat.last_message = MessagePreview{};
  chat.last_message->text = "привет\tмир\u2028";
  EXPECT_EQ(chat_preview_line(chat), "привет мир ");
  EXPECT_EQ(chat_draft_line("a\nb"), "Черновик: a b");
}

TEST(ChatTexts, badge_and_title_limits) {
  EXPECT_EQ(unread_badge_text(7), "7");
  EXPECT_EQ(unread_badge_text(99), "99");
  EXPECT_EQ(unread_badge_text(100), "99+");
  EXPECT_EQ(unread_badge_text(1234), "99+");
  Chat c;
  c.title = std::string(40, 'x');
  c.pinned = true;
  // The title is cut to 32 characters, 31 letters and the ellipsis. The pin mark and its space
  // come on top of that limit.
  EXPECT_EQ(chat_row_title(c), "• " + std::string(31, 'x') + "…");
  c.pinned = false;
  c.title = "Чат";
  EXPECT_EQ(chat_row_title(c), "Чат");
}

TEST(ChatTexts, folder_tab_label_cuts_at_fifteen_characters_and_caps_the_counter) {
  EXPECT_EQ(folder_tab_label("Четырнадцать с", std::nullopt), "Четырнадцать с");   // 14
  // A label has room for 14 characters, so one of 15 keeps 13 and the ellipsis. The counter is
  // added after the cut, left out at 0 and capped above 999.
  EXPECT_EQ(folder_tab_label("Пятнадцать симв", std::nullopt), "Пятнадцать си…");  // 15
  EXPECT_EQ(folder_tab_label("Все", 0u), "Все");
  EXPECT_EQ(folder_tab_label("Все", 999u), "Все 999");
  EXPECT_EQ(folder_tab_label("Все", 1000u), "Все 999+");
}

TEST(ChatTexts, header_title_and_subtitle_of_found_and_unknown_dialogs) {
  Chat c;
  c.dialog_id = "chat7";
  c.kind = "chat";
  c.title = "";
  c.muted = true;
  c.pinned = true;
  // A found chat with an empty title keeps it; the fallback made from the id is for a dialog that
  // was not found.
  EXPECT_EQ(chat_header_title(&c, "chat7"), "");
  EXPECT_EQ(chat_header_title(nullptr, "chat7"), "Диалог chat7");
  // The parts come in a fixed order joined by dots: kind, sound, pin, receipt. Without a chat just
  // the receipt can remain.
  EXPECT_EQ(chat_header_subtitle(&c, std::string("читали: A")), "чат · без звука · закреплён · читали: A");
  c.kind = "user";
  c.muted = c.pinned = false;
  EXPECT_EQ(chat_header_subtitle(&c, std::nullopt), "личный диалог");
  EXPECT_EQ(chat_header_subtitle(nullptr, std::nullopt), "");
  EXPECT_EQ(chat_header_subtitle(nullptr, std::string("читали: 3")), "читали: 3");
  // The whole title is limited to 60 characters, prefix included: 7 for the word and its space, 52
  // digits and the ellipsis.
  EXPECT_EQ(chat_header_title(nullptr, std::string(70, '1')), "Диалог " + std::string(52, '1') + "…");
}

TEST(ChatTexts, open_chat_is_looked_up_in_the_chat_list_first) {
  std::vector<Chat> chats(1), folder(2);
  chats[0].dialog_id = "1";
  chats[0].title = "list";
  folder[0].dialog_id = "1";
  folder[0].title = "folder";
  folder[1].dialog_id = "2";
  EXPECT_EQ(find_open_chat(chats, folder, "1")->title, "list");
  // Pointers are compared because the result points at the element in the caller's vector, so it
  // lasts as long as that vector is left unchanged.
  EXPECT_EQ(find_open_chat(chats, folder, "2"), &folder[1]);
  EXPECT_EQ(find_open_chat(chats, folder, "3"), nullptr);
}

TEST(ChatFilter, trimmed_case_folded_title_match_within_the_folder_set) {
  std::vector<Chat> chats(3);
  chats[0].dialog_id = "1";
  chats[0].title = "проект альфа";
  chats[1].dialog_id = "chat2";
  chats[1].title = "Бухгалтерия";
  chats[2].dialog_id = "3";
  chats[2].title = "Проект Бета";
  // Runs the filter to its end: each call returns the next match and moves the state on, and null
  // ends the loop. A fresh state is therefore needed for each query, while the query is normalized
  // once beforehand. A null set means no folder limit.
  auto all = [&](std::string_view filter, const std::unordered_set<std::string>* set) {
    ChatFilterState st{chats, set};
    const std::string q = normalize_chat_query(filter);
    std::vector<std::string> ids;
    while (const Chat* c = next_filtered_chat(st, q)) ids.push_back(c->dialog_id);
    return ids;
  };
  EXPECT_EQ(all("   ", nullptr), (std::vector<std::string>{"1", "chat2", "3"}));
  // Both the query and the titles are folded, so Cyrillic capitals match a lower-case and a
  // capitalized title alike.
  EXPECT_EQ(all("  ПРОЕКТ ", nullptr), (std::vector<std::string>{"1", "3"}));
  EXPECT_TRUE(all("chat2", nullptr).empty());  // dialog ids are not searched
  const std::unordered_set<std::string> folder = {"3", "chat2"};
  // Matches come in the order of the chat list; the folder is an unordered set and has no say in
  // it.
  EXPECT_EQ(all("", &folder), (std::vector<std::string>{"chat2", "3"}));
  EXPECT_EQ(all("проект", &folder), (std::vector<std::string>{"3"}));
}

}  // namespace
}  // namespace qov::views
