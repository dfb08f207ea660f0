// The panels of the open dialog: pins and in-chat search, the top area, the new-chat dialog, and the pieces
// of a message bubble (attachments, reactions, actions).
#include <gtest/gtest.h>

#include <algorithm>

#include "app/rules.hpp"
#include "app_fixture.hpp"
#include "panel_test_util.hpp"
#include "ui/layout.hpp"
#include "util/text_time.hpp"
#include "views/media_texts.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {
namespace {

using namespace test;

// The count n is in copies, not bytes. "я" takes two bytes in UTF-8, so repeat("я", 60) is 60
// characters but 120 bytes, which lets the cut tests below tell a limit in characters from one in
// bytes. Zero or a negative n gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---- pins panel and in-chat search ----

TEST(PinsPanel, captions_loaded_pins_cut_at_48_and_falls_back_for_missing_or_deleted_messages) {
  App app = group_chat_app();
  app.pins_open = true;
  // The markup goes before the cut: 60 letters lose their tags and become 47 letters plus the
  // ellipsis, 48 characters in all. If the tags counted towards the limit, fewer letters would be
  // left in the label.
  app.messages[0].text = "[B]" + repeat("я", 60) + "[/B]";
  // Message 11 is loaded but deleted, and 99 belongs to no loaded message. Both get the caption
  // with the bare number, and the jump still carries the right id.
  app.messages[1].deleted = true;
  app.pins.personal_ids = {10, 11};
  app.pins.shared_ids = {99};
  View v = *pins_panel_view(app);
  EXPECT_TRUE(has_button(v, "#10: " + repeat("я", 47) + "…"));
  EXPECT_EQ(emitted<msg::JumpToMessage>(v, "Открыть сообщение #11").message_id, 11);
  EXPECT_EQ(emitted<msg::JumpToMessage>(v, "Открыть сообщение #99").message_id, 99);
  EXPECT_TRUE(has_text(v, "Личные (2)"));
  EXPECT_TRUE(has_text(v, "Общие (1)"));
  // Only personal pins can be dropped from here.
  const auto unpin = q::buttons(v);
  // The count keeps the loop honest, since with no matching button the checks inside would not run
  // at all. Two drops match the two personal ids, and shared pin 99 adds none.
  int drops = 0;
  for (const auto& b : unpin) {
    if (b.label != "Убрать из личных") continue;
    ++drops;
    const auto& pin = std::get<msg::PinMessage>(*b.message);
    EXPECT_TRUE(pin.personal);
    EXPECT_FALSE(pin.pin);
  }
  EXPECT_EQ(drops, 2);
  EXPECT_EQ(q::find_by_id(v.node(), "pins-scroll")->height, ui::Fixed(160));
  (void)emitted<msg::ClosePins>(v, "Скрыть");
}

TEST(PinsPanel, error_with_empty_sections_hides_the_empty_notes_and_lock_mode_hides_the_drop) {
  App app = group_chat_app();
  app.pins_open = true;
  app.pins.error = "сбой";
  View v = *pins_panel_view(app);
  // Comparing the whole list also proves what is absent: both sections are empty, yet with an
  // error set neither shows "Нет закреплённых сообщений". Once the error is reset below, the empty
  // shared section does show it.
  EXPECT_EQ(q::texts(v), (Strings{"Закреплённые", "Скрыть", "сбой", "Личные (0)", "Общие (0)"}));
  app.pins.error.reset();
  app.pins.personal_ids = {10};
  // The first-page note belongs to the personal section, so it has to come after the personal rows
  // and before the "Общие" heading.
  app.pins.personal_has_next = true;
  app.lock_dialog_mode = true;
  View locked = *pins_panel_view(app);
  EXPECT_FALSE(has_button(locked, "Убрать из личных"));
  EXPECT_EQ(
      q::texts(locked),
      (Strings{"Закреплённые", "Скрыть", "Личные (1)", "#10: Доброе утро! Созвон в 11?",
               "Показана первая страница личных закреплений", "Общие (0)", "Нет закреплённых сообщений"}));
  app.pins_open = false;
  EXPECT_FALSE(pins_panel_view(app));
}

TEST(ChatSearch, not_found_needs_two_characters_and_only_twenty_results_show) {
  App app = group_chat_app();
  app.chat_search_open = true;
  // One Cyrillic letter is already two bytes, so a minimum measured in bytes would let this query
  // through and show the note too early. "яб" is the first query of two characters.
  app.chat_search.query = "я";
  EXPECT_FALSE(has_text(*chat_search_panel_view(app), "Ничего не найдено"));
  app.chat_search.query = "яб";
  EXPECT_TRUE(has_text(*chat_search_panel_view(app), "Ничего не найдено"));
  // The ids run from 101 to 125, so each result label starts with "#1" and the prefix count below
  // picks out results without counting the panel's other buttons. Of the 25 results, 20 are shown.
  for (int i = 1; i <= 25; ++i) app.chat_search.results.push_back(make_message(100 + i, 2, "М", "текст"));
  View v = *chat_search_panel_view(app);
  int results = 0;
  for (const auto& b : q::buttons(v)) results += b.label.starts_with("#1") ? 1 : 0;
  EXPECT_EQ(results, 20);
  const ChatMessage& first = app.chat_search.results[0];
  EXPECT_EQ(emitted<msg::JumpToMessage>(v, "#101 " + format_message_time(first.date) + ": текст").message_id,
            101);
  auto input = q::find_input(v, "Поиск по сообщениям чата");
  ASSERT_TRUE(input);
  // There is no message for Enter in this field; the query reaches the program through
  // ChatSearchChanged as the text changes.
  EXPECT_EQ(input->submit, nullptr);
  EXPECT_EQ(std::get<msg::ChatSearchChanged>(*input->type("abc")).text, "abc");
}

// Inputs that share a key share one editing state: both show the caret and typed text reaches neither.
TEST(ChatSearch, every_input_on_the_screen_with_the_search_open_has_its_own_key) {
  App app = group_chat_app();
  app.chat_search_open = true;
  app.pins_open = true;
  app.rename_text = "Проект Альфа";
  const View v = main_screen_view(app);
  ASSERT_TRUE(q::find_input(v, "Поиск по чатам"));
  ASSERT_TRUE(q::find_input(v, "Поиск по сообщениям чата"));
  std::vector<std::string> keys;
  // A lambda cannot name itself, so it receives itself as the first argument. The explicit void
  // return type is needed too: without it the recursive call would use a return type that has not
  // been deduced yet, and the code would not compile.
  const auto walk = [&keys](const auto& self, const ui::Node& n) -> void {
    if (n.input) keys.push_back(n.input->key);
    if (n.editor) keys.push_back(n.editor->key);
    for (const ui::Node& c : n.children) self(self, c);
  };
  walk(walk, v.node());
  // This lower bound keeps the duplicate check meaningful, because a walk that found no inputs
  // would also report no shared keys.
  EXPECT_GE(keys.size(), 4u);  // chat filter, rename, message search, composer
  // adjacent_find compares neighbours only, so equal keys must be brought together by the sort
  // first.
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> shared;
  // Each hit moves the search on by one place, so a key used three times is reported twice. The
  // increment cannot pass the end, because a hit always has a neighbour after it.
  for (auto it = keys.begin(); (it = std::adjacent_find(it, keys.end())) != keys.end(); ++it)
    shared.push_back(*it);
  // Comparing with an empty vector, instead of testing for emptiness, makes a failure print the
  // keys that clash.
  EXPECT_EQ(shared, std::vector<std::string>{});
}

TEST(ChatSearch, running_search_with_an_old_error_shows_both_lines_running_first) {
  App app = group_chat_app();
  app.chat_search_open = true;
  app.chat_search_running = true;
  // The query is long enough and there are no results, yet the expected list has no "Ничего не
  // найдено": a search still running, here with an earlier error, does not claim that nothing was
  // found.
  app.chat_search.query = "тест";
  app.chat_search.error = "таймаут";
  EXPECT_EQ(q::texts(*chat_search_panel_view(app)),
            (Strings{"Поиск в чате", "Закрыть", "Поиск...", "Ошибка: таймаут"}));
}

// ---- top area ----

TEST(TopArea, pieces_show_in_order_and_the_edit_banner_wins_over_the_reply) {
  // Every piece is switched on at once, so one comparison of the texts fixes both their order and
  // the choice between banners. The reply to message 10 is set as well but leaves no line, since
  // the edit of message 11 takes the place.
  App app = group_chat_app();
  app.rename_text = "Новое";
  app.pending_confirmation = confirm::LeaveChat{"chat7"};
  app.edit_target = 11;
  app.reply_to = 10;
  // 200 characters are cut to 119 plus the ellipsis, 120 in all. The info line below is short and
  // stays whole.
  app.error_line = repeat("e", 200);
  app.info_line = "Готово";
  View v = chat_top_area_view(app);
  EXPECT_EQ(q::texts(v),
            (Strings{"Сохранить", "Отмена", "Выйти из чата / скрыть диалог?", "Да", "Отмена",
                     "Редактирование сообщения #11", "Отмена", repeat("e", 119) + "…", "×", "Готово", "×"}));
  auto input = q::find_input(v, "Новое название чата");
  ASSERT_TRUE(input);
  // The pointer is tested first, so a field without a submit message fails the check instead of
  // being dereferenced.
  EXPECT_TRUE(input->submit && std::holds_alternative<msg::RenameSubmit>(*input->submit));
  EXPECT_EQ(std::get<msg::RenameChanged>(*input->type("x")).text, "x");
  const ui::Node* err = q::find_by_id(v.node(), "error-line");
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->style, error_banner_style(ui::dark_theme()));
}

TEST(TopArea, reply_banner_uses_the_plain_text_cut_after_markup_and_the_id_form_for_missing_targets) {
  App app = group_chat_app();
  app.messages[0].author_name = "";
  // The 70 letters are counted without the tags and cut to 59 plus the ellipsis, 60 characters.
  // The "Ответ для сообщения: " prefix stands outside that limit.
  app.messages[0].text = "[B]" + repeat("ж", 70) + "[/B]";
  app.reply_to = 10;
  EXPECT_TRUE(has_text(chat_top_area_view(app), "Ответ для сообщения: " + repeat("ж", 59) + "…"));
  app.reply_to = 555;
  View v = chat_top_area_view(app);
  EXPECT_TRUE(has_text(v, "Ответ на сообщение #555"));
  (void)emitted<msg::CancelReply>(v, "Отмена");
}

TEST(TopArea, confirm_button_carries_a_copy_of_the_question_shown) {
  App app = group_chat_app();
  confirm::DeleteMessage del{DeleteRequest{"chat7", "uuid-1", 1, 4, 11}, "req-1"};
  app.pending_confirmation = del;
  View v = chat_top_area_view(app);
  EXPECT_TRUE(has_text(v, "Удалить сообщение #11?"));
  // The whole confirmation is compared, including the request's fields and "req-1". A button that
  // carried just the message id, or a different pending question, would fail here.
  EXPECT_EQ(emitted<msg::ConfirmPending>(v, "Удалить").shown, PendingConfirmation(del));
  app.pending_confirmation = confirm::ReadAll{};
  EXPECT_TRUE(has_text(chat_top_area_view(app),
                       "Прочитать 0 чатов из локального списка? Задачи и секции вне recent не входят."));
  app.pending_confirmation = confirm::DeleteChat{"chat7"};
  EXPECT_TRUE(has_text(chat_top_area_view(app), "Удалить чат для всех участников?"));
}

// ---- new-chat dialog ----

TEST(NewChatDialog, minimum_hint_and_not_found_follow_the_untrimmed_character_count) {
  App app = group_chat_app();
  app.new_chat_open = true;
  View empty = new_chat_dialog_view(app);
  EXPECT_TRUE(has_text(empty, "Введите минимум 2 символа"));
  EXPECT_FALSE(has_text(empty, "Ничего не найдено"));
  // Two spaces count as two characters, so the minimum hint goes away. The not-found note stays
  // hidden all the same, which shows that it needs more than length: it appears only for "Бо"
  // below.
  app.new_chat.query = "  ";
  View blank = new_chat_dialog_view(app);
  EXPECT_FALSE(has_text(blank, "Введите минимум 2 символа"));
  EXPECT_FALSE(has_text(blank, "Ничего не найдено"));
  app.new_chat.query = "Бо";
  EXPECT_TRUE(has_text(new_chat_dialog_view(app), "Ничего не найдено"));
  app.new_chat.error = "нет связи";
  app.new_chat.found = {User{7, "Борис", "", "", "", ""}};
  View v = new_chat_dialog_view(app);
  // The search is narrowed to the list node, so the dialog's title, tabs and fields do not get
  // into the comparison. An error does not drop people already found; it is put after them.
  EXPECT_EQ(q::texts(sub(q::find_by_id(v.node(), "new-chat-list"))),
            (Strings{"Борис (id 7)", "Ошибка: нет связи"}));
}

TEST(NewChatDialog, personal_mode_tabs_and_picks) {
  App app = group_chat_app();
  app.new_chat_open = true;
  app.new_chat.found = {User{7, "Борис Петров", "", "", "Инженер", ""}, User{8, "Вера", "", "", "", ""}};
  View v = new_chat_dialog_view(app);
  // The tab of the current mode is disabled and the other one sends the switch, so this also shows
  // that the dialog starts in personal mode.
  EXPECT_FALSE(enabled(v, "Личный диалог"));
  (void)emitted<msg::NewChatGroupMode>(v, "Групповой чат");
  EXPECT_EQ(emitted<msg::NewChatPickUser>(v, "Борис Петров — Инженер (id 7)").user_id, 7);
  EXPECT_EQ(emitted<msg::NewChatPickUser>(v, "Вера (id 8)").user_id, 8);
  EXPECT_TRUE(has_text(v, "Личный диалог откроется по нажатию на сотрудника."));
  // The cut applies to the joined label, not to the name: 70 letters, 3 characters for the dash
  // with its spaces, 6 letters of the position and the ellipsis make 80. The id falls beyond the
  // cut.
  app.new_chat.found = {User{7, repeat("Б", 70), "", "", "Инженер", ""}};
  EXPECT_TRUE(has_button(new_chat_dialog_view(app), repeat("Б", 70) + " — Инжене…"));
  (void)emitted<msg::NewChatClose>(v, "Закрыть");
}

TEST(NewChatDialog, picking_employees_leaves_the_rows_where_they_were) {
  static const ui::FixedWidthMetrics metrics;
  App app = group_chat_app();
  app.new_chat_open = true;
  app.new_chat_group_mode = true;
  app.new_chat.query = "Со";
  for (int i = 1; i <= 6; ++i)
    app.new_chat.found.push_back(User{100 + i, "Сотрудник " + std::to_string(i), "", "", "", ""});
  // Each call builds and lays out a fresh view from the current app, which is captured by
  // reference. Only numbers leave the lambda, because the node pointers die with the view.
  auto row_tops = [&] {
    View v = new_chat_dialog_view(app);
    ui::layout(v.node(), {760, 560}, metrics);
    std::vector<float> tops;
    for (const User& u : app.new_chat.found) {
      const ui::Node* text = q::find_text(v.node(), u.name + " (id " + std::to_string(u.id) + ")");
      EXPECT_NE(text, nullptr) << u.name;
      // EXPECT_NE does not stop the test, so a missing row needs a placeholder. The -1 keeps the
      // positions lined up with the people and avoids reading through a null pointer.
      tops.push_back(text ? text->bounds.y : -1);
    }
    return tops;
  };
  const std::vector<float> before = row_tops();
  // Every pick is compared with the positions before the first one, not with the previous step, so
  // small shifts cannot add up unnoticed. The list holds copies of the users, picked out of list
  // order.
  for (const User& picked : {app.new_chat.found[0], app.new_chat.found[3], app.new_chat.found[1]}) {
    app.new_chat.selected.push_back(picked);
    EXPECT_EQ(row_tops(), before) << "after picking " << picked.name;
  }
  View v = new_chat_dialog_view(app);
  EXPECT_TRUE(has_button(v, "Сотрудник 4 ×")) << "the selection is still shown";
}

TEST(NewChatDialog, group_mode_create_needs_a_title_and_a_selection_and_shows_eight_chips) {
  App app = group_chat_app();
  app.new_chat_open = true;
  app.new_chat_group_mode = true;
  // The same ten people are both found and selected, which separates the two limits: all ten rows
  // must be marked, but only eight chips may show.
  for (int i = 1; i <= 10; ++i) {
    User u{100 + i, "Сотрудник " + std::to_string(i), "", "", "", ""};
    app.new_chat.selected.push_back(u);
    app.new_chat.found.push_back(u);
  }
  // A title made of spaces counts as no title, so the button stays disabled even with ten people
  // selected.
  app.new_chat.title = "   ";
  View v = new_chat_dialog_view(app);
  EXPECT_FALSE(has_button(v, "Личный диалог"));
  auto create = q::find_button(v, "Создать");
  ASSERT_TRUE(create);
  EXPECT_FALSE(create->enabled);
  EXPECT_EQ(create->style(ui::ButtonStatus::Active),
            secondary_button_style(ui::dark_theme(), ui::ButtonStatus::Active));
  int chips = 0;
  int marked = 0;
  for (const auto& b : q::buttons(v)) {
    // The suffix tells the two kinds of button apart: chips end with " ×", while rows end with the
    // closing bracket of the id.
    if (b.label.ends_with(" ×")) ++chips;
    if (b.label.ends_with(")") && b.style(ui::ButtonStatus::Active) ==
                                      list_row_button_style(ui::dark_theme(), ui::ButtonStatus::Active, true))
      ++marked;
  }
  EXPECT_EQ(chips, 8);
  EXPECT_EQ(marked, 10);
  EXPECT_EQ(emitted<msg::NewChatToggleMember>(v, "Сотрудник 1 ×").user.id, 101);
  app.new_chat.title = "Команда";
  View ok = new_chat_dialog_view(app);
  (void)emitted<msg::NewChatCreate>(ok, "Создать");
  EXPECT_EQ(q::find_button(ok, "Создать")->style(ui::ButtonStatus::Active),
            primary_button_style(ui::dark_theme(), ui::ButtonStatus::Active));
  EXPECT_TRUE(has_text(ok, "Нажмите на сотрудников, чтобы добавить/убрать их из чата."));
  // The title is still set here, so the selection alone decides. Together with the blank title
  // above, this shows that neither condition is enough by itself.
  app.new_chat.selected.clear();
  EXPECT_FALSE(enabled(new_chat_dialog_view(app), "Создать"));
}

// ---- attachments and audio controls ----

TEST(MediaTexts, sizes_times_and_audio_detection) {
  // The unit changes exactly at 1024: 1023 stays in bytes, and 1,048,576 is already 1.0 МБ and not
  // 1024.0 КБ. In between, 336,044 / 1024 = 328.17, which gives 328.2.
  EXPECT_EQ(file_size_text(1023), "1023 Б");
  EXPECT_EQ(file_size_text(1024), "1.0 КБ");
  EXPECT_EQ(file_size_text(336'044), "328.2 КБ");
  EXPECT_EQ(file_size_text(1'048'576), "1.0 МБ");
  EXPECT_EQ(media_time_text(5000), "0:05");
  // Minutes do not roll over into hours: 7,530,000 ms is 7530 seconds, or 125 minutes and 30
  // seconds. Part seconds are dropped, so 61,500 ms below reads 1:01 and not 1:02.
  EXPECT_EQ(media_time_text(7'530'000), "125:30");
  EXPECT_EQ(media_time_text(61'500), "1:01");
  struct Case {
    const char* name;
    const char* ext;
    bool image;
    bool voice;
    bool audio;
  };
  // Each row settles one question: the name's extension works in any letter case, a given
  // extension counts over the one in the name, an empty or absent extension is not audio, an image
  // is never audio even with the voice flag and an .mp3 name, and the voice flag is enough without
  // an extension.
  const Case cases[] = {{"VOICE.M4A", "", false, false, true}, {"notes.txt", "ogg", false, false, true},
                        {"archive.", "", false, false, false}, {"README", "", false, false, false},
                        {"pic.mp3", "", true, true, false},    {"blob", "", false, true, true}};
  for (const Case& c : cases) {
    FileInfo f;
    f.name = c.name;
    f.extension = c.ext;
    f.image = c.image;
    f.is_voice_note = c.voice;
    EXPECT_EQ(is_audio_file(f), c.audio) << c.name;
  }
}

TEST(MediaTexts, seek_positions_round_half_away_and_saturate) {
  // Converting such values to an unsigned integer directly is undefined in C++, so the limits have
  // to be applied first: negatives and NaN become 0, and 1e30, far above 2^64, becomes the
  // maximum. The tie at 1234.5 goes up to 1235, where rounding half to even would give 1234.
  EXPECT_EQ(seek_position(-3.7), 0u);
  EXPECT_EQ(seek_position(1234.5), 1235u);
  EXPECT_EQ(seek_position(std::nan("")), 0u);
  EXPECT_EQ(seek_position(1e30), UINT64_MAX);
  FileInfo f;
  f.duration = 61.5;
  EXPECT_EQ(duration_ms_of(f), 61'500u);
  // A duration of 0 means that the length is unknown, so the result is empty and not a length of 0
  // ms.
  f.duration = 0;
  EXPECT_FALSE(duration_ms_of(f));
}

// The values turn up again in the expectations: 61.5 seconds becomes 61,500 ms in the play request
// and 1:01 in the caption, and 2048 is passed on as the size.
FileInfo audio(std::int64_t id) {
  FileInfo f;
  f.id = id;
  f.name = "memo.m4a";
  f.size = 2048;
  f.is_voice_note = true;
  f.duration = 61.5;
  return f;
}

TEST(AttachmentBlock, audio_controls_follow_the_current_playback_and_the_slider_builds_the_seek) {
  App app = group_chat_app();
  const FileInfo f = audio(5);
  View idle = attachment_block_view(app, f);
  EXPECT_TRUE(has_text(idle, "Голосовое: memo.m4a 1:01"));
  const VoicePlayRequest req = emitted<msg::VoicePlay>(idle, "Слушать").request;
  EXPECT_EQ(req, (VoicePlayRequest{61'500, "chat7", "memo.m4a", 5, 2048}));
  EXPECT_EQ(emitted<msg::RequestFile>(idle, "Скачать").save, true);
  EXPECT_TRUE(q::find_all(idle.node(), ui::NodeKind::Slider).empty());

  // While playback is being prepared the stop message sits behind "Отмена", and there is no
  // slider, although the file has a duration of its own.
  app.playback = PlaybackEvent{"chat7", "memo.m4a", std::nullopt, 9, 5, 0, 0, PlaybackState::Preparing};
  View preparing = attachment_block_view(app, f);
  (void)emitted<msg::VoiceStop>(preparing, "Отмена");
  EXPECT_TRUE(q::find_all(preparing.node(), ui::NodeKind::Slider).empty());

  app.playback =
      PlaybackEvent{"chat7", "memo.m4a", std::nullopt, 9, 5, 12'345, 61'500, PlaybackState::Playing};
  View playing = attachment_block_view(app, f);
  (void)emitted<msg::VoicePause>(playing, "Пауза");
  EXPECT_TRUE(has_text(playing, "Голосовое: memo.m4a 0:12/1:01"));
  const auto sliders = q::find_all(playing.node(), ui::NodeKind::Slider);
  ASSERT_EQ(sliders.size(), 1u);
  EXPECT_DOUBLE_EQ(sliders[0]->slider->value, 12'345);
  EXPECT_DOUBLE_EQ(sliders[0]->slider->max, 61'500);
  // The slider stores its handler behind a base type, so the test casts back to reach the function
  // and feed it a position. static_cast checks nothing at run time, so the type here must match
  // the one the view creates. The 1234.5 is rounded to 1235, and 9 and 5 come from the playback
  // event.
  const auto& fn =
      static_cast<const ui::detail::NumberHandler<UiMessage>&>(*sliders[0]->slider->on_change).fn;
  EXPECT_EQ(std::get<msg::VoiceSeek>(fn(1234.5)).target, (SeekTarget{"chat7", 9, 5, 1235}));

  app.playback->state = PlaybackState::Paused;
  (void)emitted<msg::VoiceResume>(attachment_block_view(app, f), "Продолжить");
  // Another file or another dialog leaves the block idle.
  app.playback->file_id = 6;
  EXPECT_TRUE(has_button(attachment_block_view(app, f), "Слушать"));
  // The file id is put back before the dialog changes, so each mismatch is shown to be enough on
  // its own.
  app.playback->file_id = 5;
  app.playback->dialog_id = "chat8";
  EXPECT_TRUE(has_button(attachment_block_view(app, f), "Слушать"));
}

TEST(AttachmentBlock, image_preview_states_and_plain_files_cut_their_names) {
  App app = group_chat_app();
  FileInfo img;
  img.id = 3;
  img.name = repeat("к", 40) + ".png";
  img.size = 1024;
  img.image = true;
  // The voice flag is set on purpose: the image flag wins, and the block shows a preview state
  // instead of the audio controls.
  img.is_voice_note = true;
  View none = attachment_block_view(app, img);
  EXPECT_TRUE(has_text(none, "Превью недоступно"));
  // The retry sends the same message type as "Скачать" does, and only save tells them apart: false
  // asks for the preview, true stores the file.
  const auto retry = emitted<msg::RequestFile>(none, "Повторить");
  EXPECT_EQ(retry.file_id, 3);
  EXPECT_FALSE(retry.save);
  EXPECT_TRUE(has_text(none, repeat("к", 33) + "… (1.0 КБ)"));
  app.file_states[3] = preview::Requested{};
  EXPECT_TRUE(has_text(attachment_block_view(app, img), "Загрузка изображения…"));
  app.file_states[3] = preview::Failed{};
  EXPECT_TRUE(has_button(attachment_block_view(app, img), "Повторить"));
  FileInfo doc;
  doc.name = repeat("д", 45);
  // The name is cut at 40 characters here, 39 letters plus the ellipsis, while the image caption
  // above allows 34. The size stands after the cut and always stays readable.
  doc.size = 10;
  EXPECT_TRUE(has_text(attachment_block_view(app, doc), "Файл: " + repeat("д", 39) + "… 10 Б"));
}

// ---- reactions and message actions ----

TEST(MessageActions, own_message_offers_edit_and_delete_with_the_request_of_the_rule) {
  App app = group_chat_app();
  const ChatMessage& own = app.messages[1];
  View v = message_action_row_view(app, own);
  EXPECT_EQ(button_labels(v),
            (Strings{"Ответить", "Переслать", "Реакция", "Изменить", "Удалить", "Закрепить", "В личное"}));
  const auto edit = emitted<msg::StartEdit>(v, "Изменить");
  EXPECT_EQ(edit.session_uuid, app.session_stamp->uuid);
  EXPECT_EQ(edit.user_id, 1);
  EXPECT_EQ(edit.message_id, 11);
  // The expected value comes from the rule itself, so the button and delete_request_for cannot
  // drift apart unnoticed.
  EXPECT_EQ(emitted<msg::AskDeleteMessage>(v, "Удалить").request, *delete_request_for(app, own));
}

TEST(MessageActions, lock_mode_session_and_pending_delete_hide_their_buttons) {
  App app = group_chat_app();
  // This must be a copy. The app is replaced by a fresh fixture further down, and a reference into
  // its old message list would be left dangling.
  const ChatMessage own = app.messages[1];
  app.lock_dialog_mode = true;
  EXPECT_EQ(button_labels(message_action_row_view(app, own)), (Strings{"Ответить", "Реакция", "Изменить"}));
  app.lock_dialog_mode = false;
  app.session_stamp.reset();
  View no_session = message_action_row_view(app, own);
  EXPECT_FALSE(has_button(no_session, "Изменить"));
  EXPECT_FALSE(has_button(no_session, "Удалить"));
  app = group_chat_app();
  // The pending delete is for message 10, while the row is for message 11: one delete in progress
  // hides the button on other messages too. The fresh fixture brings the session back, so the
  // missing session is not the cause.
  app.pending_delete = PendingDelete{DeleteRequest{"chat7", "u", 1, 0, 10}, "r"};
  EXPECT_FALSE(has_button(message_action_row_view(app, own), "Удалить"));
  // Someone else's message: pins, never edit or delete.
  app.pins.shared_ids = {10};
  app.pins.personal_ids = {10};
  View other = message_action_row_view(app, app.messages[0]);
  EXPECT_EQ(button_labels(other),
            (Strings{"Ответить", "Переслать", "Реакция", "Открепить", "Убрать из личных"}));
  const auto unpin = emitted<msg::PinMessage>(other, "Открепить");
  EXPECT_FALSE(unpin.personal);
  EXPECT_FALSE(unpin.pin);
  const auto mine = emitted<msg::PinMessage>(message_action_row_view(app, own), "В личное");
  EXPECT_TRUE(mine.personal);
  EXPECT_TRUE(mine.pin);
}

TEST(Reactions, chips_show_any_code_and_mark_own_and_the_menu_offers_the_six) {
  App app = group_chat_app();
  ChatMessage m = app.messages[0];
  // "heart" is not among the six codes of the menu, yet its chip is shown and can be toggled, so
  // chips must not be filtered by the menu's list.
  m.reactions = {Reaction{"like", 3, true, {}}, Reaction{"heart", 1, false, {}}};
  View chips = *reaction_chips_view(m);
  EXPECT_EQ(button_labels(chips), (Strings{"like 3", "heart 1"}));
  auto like = q::find_button(chips, "like 3");
  // The hovered chip is expected to look exactly like the active one, so chips do not react to the
  // pointer. The last argument asks for the variant with the user's own reaction.
  EXPECT_EQ(like->style(ui::ButtonStatus::Hovered),
            chip_button_style(ui::dark_theme(), ui::ButtonStatus::Active, true));
  const auto chip = emitted<msg::ToggleReactionChip>(chips, "heart 1");
  EXPECT_EQ(chip.code, "heart");
  EXPECT_EQ(chip.message_id, 10);
  m.reactions.clear();
  EXPECT_FALSE(reaction_chips_view(m));
  EXPECT_FALSE(reaction_menu_view(app, m));
  app.message_menu = MessageMenu{true, 10};
  View menu = *reaction_menu_view(app, m);
  EXPECT_EQ(button_labels(menu), (Strings{"like", "okHand", "laugh", "cry", "angry", "fire", "Отмена"}));
  EXPECT_EQ(emitted<msg::ToggleReaction>(menu, "fire").code, "fire");
  EXPECT_EQ(emitted<msg::ToggleMessageMenu>(menu, "Отмена").message_id, 10);
  app.message_menu = MessageMenu{true, 11};
  EXPECT_FALSE(reaction_menu_view(app, m));
}

TEST(MessageRow, bubble_holds_attachments_reactions_and_actions_only_for_live_messages) {
  App app = group_chat_app();
  app.messages[0].files = {audio(5)};
  app.messages[0].reactions = {Reaction{"like", 1, false, {}}};
  View row = message_row_view(app, app.messages[0]);
  EXPECT_TRUE(has_button(row, "Слушать"));
  EXPECT_TRUE(has_button(row, "like 1"));
  EXPECT_TRUE(has_button(row, "Ответить"));
  app.messages[0].deleted = true;
  EXPECT_FALSE(has_button(message_row_view(app, app.messages[0]), "Ответить"));
  // The deleted flag is cleared again so that can_post alone explains the missing actions below.
  // In the first view the actions appeared with chat_info left as the fixture sets it.
  app.messages[0].deleted = false;
  ChatInfo info;
  info.can_post = false;
  app.chat_info = info;
  EXPECT_FALSE(has_button(message_row_view(app, app.messages[0]), "Ответить"));
}

}  // namespace
}  // namespace qov::views
