/*
 * Checks which chat-list previews and messages become notifications, what texts they carry, and
 * how they are shown and switched on or off. Fixture builds a NotificationState over a FakeBackend
 * that records into a shared BackendLog. Most collection tests first prime the state with a
 * chat-list pass, set a baseline in last_seen, and then feed newer ids, because unprimed states
 * and unknown dialogs stay silent. The last tests cover the backend's refusals and timeouts and
 * the rollback when preferences cannot be saved.
 */
#include <gtest/gtest.h>

#include <limits>

#include "fake_backend.hpp"
#include "notify/notification_state.hpp"
#include "notify/notifier.hpp"
#include "support/temp_dir.hpp"

namespace qov {
namespace {

using test::BackendLog;
using test::FakeBackend;

// The signed-in user: messages with this author id count as own and never notify.
constexpr std::uint64_t kMe = 7;
// The arming time. The helpers date messages 1000 ms later by default, so the age rule does not
// interfere unless a test picks an older date.
constexpr std::int64_t kNow = 1'700'000'000'000;

NotificationPrefs all_on() {
  return {.enabled = true, .show_text = true, .sound = true};
}

// The log is shared because the backend moves into the state; the test keeps its own handle to see
// what the backend was asked. With enabled prefs, building the fixture already switches the
// backend on once.
struct Fixture {
  std::shared_ptr<BackendLog> log = std::make_shared<BackendLog>();
  NotificationState state;
  std::optional<std::string> warning;

  explicit Fixture(NotificationPrefs prefs = all_on(), std::int64_t now = kNow) {
    auto built = new_notification_state(kMe, prefs, now, std::make_unique<FakeBackend>(log));
    state = std::move(built.state);
    warning = built.warning;
  }
};

// The dialog is fixed to chat5, the same id the message tests pass to
// collect_message_notifications and use in last_seen.
ChatMessage msg(std::int64_t id, std::int64_t author = 42, std::string text = "привет",
                std::int64_t date = kNow + 1000) {
  ChatMessage m;
  m.id = id;
  m.dialog_id = "chat5";
  m.author_id = author;
  m.text = std::move(text);
  m.date = date;
  return m;
}

// The chat list sees only this one preview, so raising last_message->id in a test stands for a new
// message arriving.
Chat chat(std::string dialog_id, std::int64_t last_id, std::int64_t author = 42, std::string text = "новое",
          std::int64_t date = kNow + 1000) {
  Chat c;
  c.dialog_id = std::move(dialog_id);
  c.title = "Команда";
  MessagePreview last;
  last.id = last_id;
  last.text = std::move(text);
  last.author_id = author;
  last.date = date;
  c.last_message = last;
  return c;
}

// Carries just enough to tell items apart in the log; the show tests look at ids and counts, not
// at texts.
NotificationItem item(std::int64_t id, std::string dialog_id = "") {
  NotificationItem i;
  i.dialog_id = std::move(dialog_id);
  i.message_id = id;
  return i;
}

// Keeps the order of the items, so comparisons with it also check sorting.
std::vector<std::int64_t> ids(const std::vector<NotificationItem>& items) {
  std::vector<std::int64_t> out;
  for (const auto& i : items) out.push_back(i.message_id);
  return out;
}

TEST(NotificationState, building_with_notifications_on_switches_the_backend_and_a_refusal_leaves_them_off) {
  Fixture on;
  EXPECT_EQ(on.log->switched, std::vector<bool>{true});
  EXPECT_TRUE(on.state.enabled);
  EXPECT_TRUE(on.state.active);
  EXPECT_FALSE(on.warning);
  EXPECT_FALSE(on.state.primed);
  EXPECT_EQ(on.state.enabled_at_ms, kNow);

  auto log = std::make_shared<BackendLog>();
  // Scripts the answer to the switch-on made while the state is built. The refusal comes back as a
  // warning with a prefix, and only enabled and active drop to false; the text and sound choices
  // survive.
  log->switch_results.push_back(std::unexpected(std::string("таймаут регистрации значка уведомлений")));
  auto refused = new_notification_state(kMe, all_on(), kNow, std::make_unique<FakeBackend>(log));
  EXPECT_FALSE(refused.state.enabled);
  EXPECT_FALSE(refused.state.active);
  EXPECT_EQ(refused.warning, "не удалось включить уведомления: таймаут регистрации значка уведомлений");
  EXPECT_TRUE(refused.state.show_text);
  EXPECT_TRUE(refused.state.sound);

  // Built with notifications off, the state never touches the backend, so the switch log stays
  // empty.
  Fixture off(NotificationPrefs{.enabled = false, .show_text = true, .sound = false});
  EXPECT_TRUE(off.log->switched.empty());
  EXPECT_FALSE(off.state.enabled);
  EXPECT_FALSE(off.state.sound);
}

TEST(NotificationState, dropping_the_state_shuts_the_backend_down_once) {
  auto log = std::make_shared<BackendLog>();
  {
    auto built = new_notification_state(kMe, all_on(), kNow, std::make_unique<FakeBackend>(log));
    // Both built and moved die at the closing brace, before the count is read, so a second
    // shutdown by the moved-from state would show up.
    NotificationState moved = std::move(built.state);
  }
  // The state's own shutdown plus the backend destructor's; the moved-from state adds none.
  EXPECT_EQ(log->shutdowns, 2);
}

TEST(NotificationState, last_seen_only_grows) {
  Fixture f;
  // Zero is stored as a baseline too; without an entry the at() below would throw.
  note_last_seen_message(f.state, "chat5", 0);
  EXPECT_EQ(f.state.last_seen.at("chat5"), 0);
  note_last_seen_message(f.state, "chat5", 10);
  // Lower ids arriving late must not pull the mark back from 10, or messages 5 to 10 would count
  // as new again.
  note_last_seen_message(f.state, "chat5", 4);
  note_last_seen_message(f.state, "chat5", -3);
  EXPECT_EQ(f.state.last_seen.at("chat5"), 10);
}

TEST(ChatListNotifications, first_pass_only_sets_baselines_and_later_passes_notify) {
  Fixture f;
  note_last_seen_message(f.state, "a", 5);
  // Chat a has moved from 5 to 9, yet it stays silent because the first pass never notifies; it
  // only raises the mark to 9.
  std::vector<Chat> first{chat("a", 9), chat("b", 3)};
  EXPECT_TRUE(collect_chat_list_notifications(f.state, first, {}).empty());
  EXPECT_TRUE(f.state.primed);
  EXPECT_EQ(f.state.last_seen.at("a"), 9);
  EXPECT_EQ(f.state.last_seen.at("b"), 3);

  // Against the marks 9 and 3, a has a newer message, b is unchanged, and the third chat has no
  // mark yet, so exactly one item results.
  std::vector<Chat> second{chat("a", 10), chat("b", 3), chat("new", 50)};
  auto items = collect_chat_list_notifications(f.state, second, {});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0],
            (NotificationItem{
                .dialog_id = "a", .title = "Команда", .body = "новое", .message_id = 10, .sound = true}));
  // The chat new to the list notified nothing but has its baseline now.
  EXPECT_EQ(f.state.last_seen.at("new"), 50);
  // With its baseline at 50, the chat now behaves like the others and 51 notifies.
  second[2].last_message->id = 51;
  EXPECT_EQ(ids(collect_chat_list_notifications(f.state, second, {})), std::vector<std::int64_t>{51});
}

// The message tests rely on this: they prime their state by passing an empty chat list.
TEST(ChatListNotifications, an_empty_first_list_primes_too) {
  Fixture f;
  EXPECT_TRUE(collect_chat_list_notifications(f.state, {}, {}).empty());
  EXPECT_TRUE(f.state.primed);
}

// Every skip rule of the chat list, each with the message still marked seen.
TEST(ChatListNotifications, skip_rules_mark_the_message_seen) {
  // One row per rule. Rows start from the plain case and change what the rule looks at, so a wrong
  // result points at that rule.
  struct Case {
    const char* name;
    NotificationPrefs prefs;
    NotificationContext context;
    bool muted;
    std::int64_t author;
    std::int64_t date;
    bool notifies;
  };
  const NotificationContext none{};
  const NotificationContext open_active{.open_dialog = "a", .window_active = true};
  const NotificationContext open_inactive{.open_dialog = "a", .window_active = false};
  const NotificationContext other_active{.open_dialog = "b", .window_active = true};
  // In lock mode only the open dialog may notify, and the usual silence for an open dialog in an
  // active window still applies to it.
  const NotificationContext locked_other{.open_dialog = "b", .window_active = false, .lock_mode = true};
  const NotificationContext locked_here{.open_dialog = "a", .window_active = false, .lock_mode = true};
  const NotificationContext locked_here_active{.open_dialog = "a", .window_active = true, .lock_mode = true};
  // The last two rows pin the grace before arming: a message exactly 5000 ms older than
  // enabled_at_ms still notifies, one at 5001 ms does not.
  const Case cases[] = {
      {"plain", all_on(), none, false, 42, kNow, true},
      {"notifications off",
       {.enabled = false, .show_text = true, .sound = true},
       none,
       false,
       42,
       kNow,
       false},
      {"open dialog, window active", all_on(), open_active, false, 42, kNow, false},
      {"open dialog, window inactive", all_on(), open_inactive, false, 42, kNow, true},
      {"other dialog open, window active", all_on(), other_active, false, 42, kNow, true},
      {"lock mode, another dialog", all_on(), locked_other, false, 42, kNow, false},
      {"lock mode, the locked dialog", all_on(), locked_here, false, 42, kNow, true},
      {"lock mode, the locked dialog, window active", all_on(), locked_here_active, false, 42, kNow, false},
      {"muted chat", all_on(), none, true, 42, kNow, false},
      {"own message", all_on(), none, false, static_cast<std::int64_t>(kMe), kNow, false},
      {"no author", all_on(), none, false, 0, kNow, false},
      {"5000 ms before arming", all_on(), none, false, 42, kNow - 5000, true},
      {"5001 ms before arming", all_on(), none, false, 42, kNow - 5001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state per row, so that primed and last_seen do not carry over.
    Fixture f(c.prefs);
    std::vector<Chat> chats{chat("a", 1, c.author, "x", c.date)};
    chats[0].muted = c.muted;
    // Primes the state and sets the baseline to 1. The rule under test is decided in the next
    // pass, when the id has become 2.
    collect_chat_list_notifications(f.state, chats, c.context);
    chats[0].last_message->id = 2;
    auto items = collect_chat_list_notifications(f.state, chats, c.context);
    EXPECT_EQ(items.size(), c.notifies ? 1u : 0u);
    EXPECT_EQ(f.state.last_seen.at("a"), 2);
    // The same list again gives nothing, even for a row that was skipped: a suppressed message is
    // not kept for later.
    EXPECT_TRUE(collect_chat_list_notifications(f.state, chats, c.context).empty());
  }
}

TEST(ChatListNotifications, previews_without_a_positive_id_are_passed_over) {
  Fixture f;
  // Such previews do not even leave a baseline, although note_last_seen_message itself would store
  // a zero. The third chat has no preview at all.
  std::vector<Chat> chats{chat("a", 0), chat("b", -4)};
  chats.push_back(chat("c", 1));
  chats.back().last_message.reset();
  collect_chat_list_notifications(f.state, chats, {});
  EXPECT_TRUE(f.state.last_seen.empty());
}

TEST(MessageNotifications, first_batch_of_an_unknown_dialog_sets_the_baseline) {
  Fixture f;
  // Primes the state, so the silence below comes from the missing baseline of chat5 and not from
  // the first-pass rule.
  collect_chat_list_notifications(f.state, {}, {});
  // The highest id becomes the baseline, wherever it stands in the batch; here 30.
  std::vector<ChatMessage> batch{msg(12), msg(30), msg(-1)};
  EXPECT_TRUE(collect_message_notifications(f.state, "chat5", "Команда", false, batch, {}).empty());
  EXPECT_EQ(f.state.last_seen.at("chat5"), 30);

  Fixture only_local;
  // With no positive id there is nothing to start from, so the dialog stays unknown and its next
  // batch can still set the baseline.
  std::vector<ChatMessage> local{msg(-2), msg(0)};
  collect_message_notifications(only_local.state, "chat5", "Команда", false, local, {});
  EXPECT_FALSE(only_local.state.last_seen.contains("chat5"));
}

TEST(MessageNotifications, new_messages_notify_in_ascending_order_once) {
  Fixture f;
  collect_chat_list_notifications(f.state, {}, {});
  note_last_seen_message(f.state, "chat5", 10);
  // Baseline 10 removes 10 itself, and -5 and 0 are not positive, which leaves 13, 11 and 12 to be
  // sorted.
  std::vector<ChatMessage> batch{msg(13), msg(-5), msg(11), msg(10), msg(12), msg(0)};
  auto items = collect_message_notifications(f.state, "chat5", "Команда", false, batch, {});
  EXPECT_EQ(ids(items), (std::vector<std::int64_t>{11, 12, 13}));
  EXPECT_EQ(batch[0].id, 13);  // the caller's order is left alone
  EXPECT_EQ(f.state.last_seen.at("chat5"), 13);
  EXPECT_TRUE(collect_message_notifications(f.state, "chat5", "Команда", false, batch, {}).empty());
}

TEST(MessageNotifications, before_the_first_chat_list_pass_nothing_notifies_but_all_is_seen) {
  Fixture f;
  note_last_seen_message(f.state, "chat5", 10);
  // 11 is above the baseline of 10, so only the missing chat-list pass keeps it silent. It is
  // marked seen anyway and will not turn up after priming.
  std::vector<ChatMessage> batch{msg(11)};
  EXPECT_TRUE(collect_message_notifications(f.state, "chat5", "Команда", false, batch, {}).empty());
  EXPECT_EQ(f.state.last_seen.at("chat5"), 11);
}

TEST(MessageNotifications, skip_rules_mark_the_message_seen) {
  struct Case {
    const char* name;
    NotificationPrefs prefs;
    NotificationContext context;
    bool muted;
    ChatMessage message;
    bool notifies;
  };
  auto system_message = msg(11);
  // The flag is the only difference from the plain message, which does notify.
  system_message.system = true;
  const NotificationContext open_active{.open_dialog = "chat5", .window_active = true};
  const NotificationContext open_inactive{.open_dialog = "chat5"};
  const NotificationContext locked_other{.open_dialog = "chat9", .lock_mode = true};
  const NotificationContext locked_here{.open_dialog = "chat5", .lock_mode = true};
  // Every message has id 11, one above the baseline of 10 set in the loop, so each row reaches the
  // rule instead of being dropped as already seen.
  const Case cases[] = {
      {"plain", all_on(), {}, false, msg(11), true},
      {"system message", all_on(), {}, false, system_message, false},
      {"own message", all_on(), {}, false, msg(11, kMe), false},
      {"muted chat", all_on(), {}, true, msg(11), false},
      {"no author", all_on(), {}, false, msg(11, 0), false},
      {"notifications off", {.enabled = false}, {}, false, msg(11), false},
      {"lock mode, another dialog", all_on(), locked_other, false, msg(11), false},
      {"lock mode, the locked dialog", all_on(), locked_here, false, msg(11), true},
      {"open dialog, window active", all_on(), open_active, false, msg(11), false},
      {"open dialog, window inactive", all_on(), open_inactive, false, msg(11), true},
      {"5000 ms before arming", all_on(), {}, false, msg(11, 42, "x", kNow - 5000), true},
      {"5001 ms before arming", all_on(), {}, false, msg(11, 42, "x", kNow - 5001), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.prefs);
    collect_chat_list_notifications(f.state, {}, {});
    note_last_seen_message(f.state, "chat5", 10);
    std::vector<ChatMessage> batch{c.message};
    auto items = collect_message_notifications(f.state, "chat5", "Команда", c.muted, batch, c.context);
    EXPECT_EQ(items.size(), c.notifies ? 1u : 0u);
    // Holds for skipped rows too; otherwise a muted or own message could notify later, once the
    // circumstances change.
    EXPECT_EQ(f.state.last_seen.at("chat5"), 11);
  }
}

TEST(MessageNotifications, switching_on_later_does_not_bring_up_old_messages) {
  Fixture f(NotificationPrefs{.enabled = false, .show_text = true, .sound = false});
  collect_chat_list_notifications(f.state, {}, {});
  note_last_seen_message(f.state, "chat5", 10);
  std::vector<ChatMessage> batch{msg(11), msg(12)};
  // Nothing is returned while notifications are off, but the mark moves to 12. That is why the
  // same batch stays silent after the switch and only 13 gets through.
  EXPECT_TRUE(collect_message_notifications(f.state, "chat5", "Команда", false, batch, {}).empty());
  test::TempDir dir;
  // Also writes the preferences file, so the path points into a temporary folder.
  auto outcome = apply_notification_prefs(f.state, dir.path() / "prefs.json", all_on());
  EXPECT_FALSE(outcome.error);
  EXPECT_TRUE(f.state.enabled);
  EXPECT_TRUE(f.state.active);
  EXPECT_TRUE(collect_message_notifications(f.state, "chat5", "Команда", false, batch, {}).empty());
  batch.push_back(msg(13));
  EXPECT_EQ(ids(collect_message_notifications(f.state, "chat5", "Команда", false, batch, {})),
            std::vector<std::int64_t>{13});
}

TEST(NotificationEdge, the_grace_before_arming_saturates_at_the_oldest_time) {
  constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
  // Subtracting the 5000 ms grace from lowest + 10 would land 4990 below the smallest value. The
  // limit has to stop at lowest, so a message dated exactly there still notifies.
  Fixture f(all_on(), lowest + 10);
  collect_chat_list_notifications(f.state, {}, {});
  note_last_seen_message(f.state, "chat5", 10);
  std::vector<ChatMessage> batch{msg(11, 42, "x", lowest)};
  EXPECT_EQ(collect_message_notifications(f.state, "chat5", "", false, batch, {}).size(), 1u);
}

TEST(NotificationTexts, titles_and_bodies_fall_back) {
  struct Case {
    const char* name;
    bool show_text;
    std::string title;
    std::string text;
    bool has_file;
    std::string want_title;
    std::string want_body;
  };
  // Titles are cut to 80 characters and bodies to 120, the ellipsis included: 81 letters become 79
  // plus the ellipsis, 121 become 119 plus it. Blankness is judged after the markup is removed,
  // and a no-break space counts as blank. A blank or hidden text falls back to the attachment
  // wording if there is a file, else to the generic one.
  const Case cases[] = {
      {"markup to plain text", true, "Команда", "[B]жирный[/B] текст", false, "Команда", "жирный текст"},
      {"blank title", true, " \t\n", "x", false, "Чат chat5", "x"},
      {"empty title", true, "", "x", false, "Чат chat5", "x"},
      {"white-space text with a file", true, "T", "[B] [/B]\u00a0", true, "T", "Вложение"},
      {"white-space text without a file", true, "T", "  ", false, "T", "Новое сообщение"},
      {"text hidden, file", false, "T", "секрет", true, "T", "Вложение"},
      {"text hidden, no file", false, "T", "секрет", false, "T", "Новое сообщение"},
      {"line breaks become spaces", true, "T", "раз\nдва\tтри", false, "T", "раз два три"},
      {"long title", true, std::string(81, 'a'), "x", false, std::string(79, 'a') + "…", "x"},
      {"long body", true, "T", std::string(121, 'b'), false, "T", std::string(119, 'b') + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(NotificationPrefs{.enabled = true, .show_text = c.show_text, .sound = false});
    collect_chat_list_notifications(f.state, {}, {});
    note_last_seen_message(f.state, "chat5", 10);
    auto m = msg(11, 42, c.text);
    // One default-made file is enough; only its presence matters to the body.
    if (c.has_file) m.files.emplace_back();
    std::vector<ChatMessage> batch{m};
    auto items = collect_message_notifications(f.state, "chat5", c.title, false, batch, {});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, c.want_title);
    EXPECT_EQ(items[0].body, c.want_body);
    EXPECT_FALSE(items[0].sound);

    // The chat list builds the same texts from the preview.
    Fixture g(NotificationPrefs{.enabled = true, .show_text = c.show_text, .sound = false});
    // Two passes again: id 1 sets the baseline and id 2 yields the item. The preview reports an
    // attachment through has_file instead of a list of files.
    std::vector<Chat> chats{chat("chat5", 1, 42, c.text)};
    chats[0].title = c.title;
    chats[0].last_message->has_file = c.has_file;
    collect_chat_list_notifications(g.state, chats, {});
    chats[0].last_message->id = 2;
    auto listed = collect_chat_list_notifications(g.state, chats, {});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].title, c.want_title);
    EXPECT_EQ(listed[0].body, c.want_body);
  }
}

TEST(NotificationTexts, preview_cuts_at_the_limit) {
  EXPECT_EQ(notification_preview("абвгд", 5), "абвгд");
  // The limit counts characters, not bytes, and includes the ellipsis: six letters at limit 5 keep
  // four.
  EXPECT_EQ(notification_preview("абвгде", 5), "абвг…");
  // The ends are trimmed, while inside the text each control character becomes its own space, so
  // \r\n gives two.
  EXPECT_EQ(notification_preview("\r\n а\r\nб \t", 10), "а  б");
}

TEST(ShowNotifications, a_failed_balloon_is_logged_and_the_next_is_shown) {
  Fixture f;
  // An ordinary failure concerns one balloon only. The log holds requests, failed ones included,
  // so two entries mean that the second item was still tried.
  f.log->show_results.push_back(
      std::unexpected(std::string("Shell_NotifyIconW(NIM_ADD): уведомление не показано")));
  std::vector<NotificationItem> items{item(1, "a"), item(2, "b")};
  show_notifications(f.state, items);
  EXPECT_EQ(f.log->shown.size(), 2u);
}

TEST(ShowNotifications, a_show_timeout_skips_the_rest_of_the_batch) {
  Fixture f;
  f.log->show_results.push_back({});
  // The error text is what sets a timeout apart: with kShowTimeout on item 2, items 3 and 4 are
  // never handed to the backend, where each could cost another full wait.
  f.log->show_results.push_back(std::unexpected(std::string(kShowTimeout)));
  std::vector<NotificationItem> items{item(1), item(2), item(3), item(4)};
  show_notifications(f.state, items);
  EXPECT_EQ(ids(f.log->shown), (std::vector<std::int64_t>{1, 2}));
}

TEST(ShowNotifications, nothing_is_shown_unless_enabled_and_active) {
  Fixture off(NotificationPrefs{.enabled = false});
  std::vector<NotificationItem> items{item(1)};
  show_notifications(off.state, items);
  EXPECT_TRUE(off.log->shown.empty());

  Fixture inactive;
  // Enabled but not active, set by hand, to show that either flag alone is enough to block
  // showing.
  inactive.state.active = false;
  show_notifications(inactive.state, items);
  EXPECT_TRUE(inactive.log->shown.empty());
}

TEST(NotificationPrefsChange, a_refused_switch_keeps_the_state_and_a_failed_save_rolls_back) {
  test::TempDir dir;
  Fixture f(NotificationPrefs{.enabled = false, .show_text = false, .sound = false});
  // Only the first switch is scripted to fail. Its error is passed on without the prefix that
  // building the state adds, and no preference changes, show_text included.
  f.log->switch_results.push_back(std::unexpected(std::string("поток уведомлений недоступен")));
  auto refused = apply_notification_prefs(f.state, dir.path() / "p.json", all_on());
  EXPECT_EQ(refused.error, "поток уведомлений недоступен");
  EXPECT_FALSE(f.state.enabled);
  EXPECT_FALSE(f.state.active);
  EXPECT_FALSE(f.state.show_text);

  // A folder where the file should be: saving fails, the switch is undone.
  std::filesystem::create_directories(dir.path() / "blocked.json");
  auto unsaved = apply_notification_prefs(f.state, dir.path() / "blocked.json", all_on());
  ASSERT_TRUE(unsaved.error);
  EXPECT_TRUE(unsaved.error->starts_with("не удалось сохранить настройки: "));
  EXPECT_FALSE(f.state.enabled);
  EXPECT_FALSE(f.state.active);
  // The three entries are the refused switch-on, the accepted one, and the switch-off that undoes
  // it after the failed save.
  EXPECT_EQ(f.log->switched, (std::vector<bool>{true, true, false}));

  f.state.primed = true;
  f.state.last_seen["x"] = 3;
  auto ok = apply_notification_prefs(f.state, dir.path() / "p.json",
                                     NotificationPrefs{.enabled = false, .show_text = true, .sound = true});
  EXPECT_FALSE(ok.error);
  EXPECT_TRUE(f.state.show_text);
  EXPECT_TRUE(f.state.sound);
  EXPECT_TRUE(f.state.primed);
  // Still the time given when the state was built, even though it was built with notifications
  // off.
  EXPECT_EQ(f.state.enabled_at_ms, kNow);
  EXPECT_EQ(f.state.last_seen.at("x"), 3);
}

}  // namespace
}  // namespace qov
