// The notifier against a fake notification server on a private session bus.
#include <gtest/gtest.h>

#include "fake_notification_server.hpp"
#include "fake_status_watcher.hpp"
#include "notify/notifier.hpp"
#include "notify/tray_image.hpp"
#include "support/session_bus.hpp"
#include "util/channel.hpp"

namespace qov {
namespace {

using test::FakeNotificationServer;
using test::FakeStatusWatcher;

constexpr std::uint64_t kMe = 7;
// Upper limit for clicks that should arrive; kQuietWait below is for the opposite case, where
// nothing may arrive.
constexpr auto kEventWait = std::chrono::seconds(5);
// Long enough for the notification thread to pump its events at least a few times.
constexpr auto kQuietWait = std::chrono::milliseconds(300);

NotificationItem item(std::string dialog_id, std::string title, std::string body, bool sound) {
  NotificationItem i;
  i.dialog_id = std::move(dialog_id);
  i.title = std::move(title);
  i.body = std::move(body);
  i.sound = sound;
  return i;
}

// Carries clicks from the notifier's callback to the test body through a channel, so a test can
// wait for one with a time limit instead of polling shared state.
struct Clicks {
  Sender<NotificationClick> tx;
  Receiver<NotificationClick> rx;
  Clicks() {
    // Structured bindings can only introduce new names, so the two ends are unpacked into locals
    // and then moved into the members.
    auto [t, r] = make_channel<NotificationClick>();
    tx = std::move(t);
    rx = std::move(r);
  }
  ClickSink sink() {
    // The closure holds its own copy of the sender. The result of send is dropped on purpose: a
    // click that finds no receiver is not an error here.
    return [tx = tx](NotificationClick click) { (void)tx.send(std::move(click)); };
  }
};

class NotifierDbus : public ::testing::Test {
 protected:
  // Runs ahead of each test body; gtest leaves the body out when SetUp fails fatally or skips.
  void SetUp() override { QOV_REQUIRE_TEST_SESSION_BUS(); }
};

// The fake server numbers its balloons from 100. Showing chat2 closes 100 and showing chat3 closes
// 101, so after three shows the close list is {100, 101} and 102 is still up.
TEST_F(NotifierDbus, each_balloon_closes_the_previous_one_and_carries_the_hints) {
  FakeNotificationServer server;
  ASSERT_TRUE(server.ok());
  Clicks clicks;
  Notifier notifier(kMe, clicks.sink());
  ASSERT_TRUE(notifier.set_enabled(true));
  ASSERT_TRUE(notifier.set_enabled(true));  // the second call starts nothing
  EXPECT_EQ(server.capability_calls(), 1);

  ASSERT_TRUE(notifier.show(item("chat1", "Команда", "первое", true)));
  ASSERT_TRUE(notifier.show(item("chat2", "Другая", "второе", false)));
  ASSERT_TRUE(notifier.show(item("chat3", "Третья", "третье", false)));
  EXPECT_EQ(server.closes(), (std::vector<std::uint32_t>{100, 101}));

  auto calls = server.notifies();
  ASSERT_EQ(calls.size(), 3u);
  const auto& first = calls[0];
  EXPECT_EQ(first.app_name, "Qov Zura");
  // In the desktop notification protocol zero asks for a new notification. Nothing is replaced in
  // place, which is why the separate close calls checked above are needed.
  EXPECT_EQ(first.replaces_id, 0u);
  EXPECT_EQ(first.app_icon, "");
  EXPECT_EQ(first.summary, "Команда");
  EXPECT_EQ(first.body, "первое");
  // The protocol's action list is flat, key then label. The key "default" stands for a click on
  // the balloon itself.
  EXPECT_EQ(first.actions, (std::vector<std::string>{"default", "Открыть"}));
  // Minus one leaves the display time to the server.
  EXPECT_EQ(first.expire_timeout, -1);
  // Hints are compared as printed variant text: a string carries its own single quotes, a boolean
  // is a bare true.
  EXPECT_EQ(first.hints.at("sound-name"), "'message-new-instant'");
  EXPECT_FALSE(first.hints.contains("suppress-sound"));
  EXPECT_EQ(calls[1].hints.at("suppress-sound"), "true");
  EXPECT_FALSE(calls[1].hints.contains("sound-name"));

  EXPECT_EQ(first.image_width, 32);
  EXPECT_EQ(first.image_height, 32);
  // 32 pixels of 4 bytes give 128 bytes a row, so the rows follow each other without padding.
  EXPECT_EQ(first.image_rowstride, 128);
  EXPECT_EQ(first.image_channels, 4);
  auto rgba = tray_icon_rgba();
  EXPECT_EQ(first.image_bytes, std::vector<std::uint8_t>(rgba.begin(), rgba.end()));

  notifier.shutdown();
  EXPECT_FALSE(notifier.running());
  EXPECT_EQ(server.closes(), (std::vector<std::uint32_t>{100, 101, 102}));  // the last balloon goes too
}

TEST_F(NotifierDbus, a_click_on_the_latest_balloon_reaches_the_sink_once_and_dies_with_the_next_balloon) {
  FakeNotificationServer server;
  ASSERT_TRUE(server.ok());
  Clicks clicks;
  Notifier notifier(kMe, clicks.sink());
  ASSERT_TRUE(notifier.set_enabled(true));
  ASSERT_TRUE(notifier.show(item("chat1", "T", "B", false)));

  // Taken ahead of the action, so that the moment the click is handled lies between this reading
  // and the one made after the receive.
  const auto before = std::chrono::steady_clock::now();
  server.emit_action(100, "default");
  auto got = clicks.rx.recv_timeout(kEventWait);
  ASSERT_EQ(got.status, RecvStatus::Value);
  const NotificationClick& click = *got.value;
  EXPECT_EQ(click.dialog_id, "chat1");
  EXPECT_EQ(click.own_user_id, kMe);
  // The flag arrives unset: delivering a click does not count as consuming it.
  EXPECT_FALSE(click.consumed->load());
  // The deadline is 60 seconds after the click was handled. The lower bound allows one second of
  // slack, the upper bound uses a clock reading made after the click came in.
  EXPECT_GE(click.deadline, before + std::chrono::seconds(59));
  EXPECT_LE(click.deadline, std::chrono::steady_clock::now() + std::chrono::seconds(60));
  // The token lives as long as its balloon is the latest one. Showing chat2 below expires it, so a
  // holder of the click can tell that it is out of date.
  EXPECT_FALSE(click.token.expired());

  // The click was used up: a second report of it finds nothing pending.
  server.emit_action(100, "default");
  EXPECT_EQ(clicks.rx.recv_timeout(kQuietWait).status, RecvStatus::Timeout);

  ASSERT_TRUE(notifier.show(item("chat2", "T", "B", false)));
  EXPECT_TRUE(click.token.expired());
}

TEST_F(NotifierDbus, a_timed_out_or_superseded_balloon_routes_no_click) {
  FakeNotificationServer server;
  ASSERT_TRUE(server.ok());
  Clicks clicks;
  Notifier notifier(kMe, clicks.sink());
  ASSERT_TRUE(notifier.set_enabled(true));

  ASSERT_TRUE(notifier.show(item("chat1", "T", "B", false)));
  // Reason 1 is the protocol's code for expiry. D-Bus keeps the order of signals from one sender,
  // so the notifier learns of the closing before it sees the action.
  server.emit_closed(100, 1);  // expired
  server.emit_action(100, "default");
  EXPECT_EQ(clicks.rx.recv_timeout(kQuietWait).status, RecvStatus::Timeout);

  ASSERT_TRUE(notifier.show(item("chat2", "T", "B", false)));
  ASSERT_TRUE(notifier.show(item("chat3", "T", "B", false)));
  // By now chat1 had id 100, chat2 has 101 and chat3 has 102. Three actions are emitted and
  // exactly one click may come out of them.
  server.emit_action(101, "default");  // the older balloon
  server.emit_action(102, "other");    // not the default action: the click stays pending
  server.emit_action(102, "default");
  auto got = clicks.rx.recv_timeout(kEventWait);
  ASSERT_EQ(got.status, RecvStatus::Value);
  EXPECT_EQ(got.value->dialog_id, "chat3");
  EXPECT_EQ(clicks.rx.recv_timeout(kQuietWait).status, RecvStatus::Timeout);
}

TEST_F(NotifierDbus, a_dismissed_balloon_routes_no_click) {
  FakeNotificationServer server;
  ASSERT_TRUE(server.ok());
  Clicks clicks;
  Notifier notifier(kMe, clicks.sink());
  ASSERT_TRUE(notifier.set_enabled(true));
  ASSERT_TRUE(notifier.show(item("chat1", "T", "B", false)));
  // Reason 2 is the protocol's code for a balloon dismissed by the user. The later action with the
  // same id must find no pending click.
  server.emit_closed(100, 2);
  server.emit_action(100, "default");
  EXPECT_EQ(clicks.rx.recv_timeout(kQuietWait).status, RecvStatus::Timeout);
}

TEST_F(NotifierDbus, texts_are_cut_in_utf16_units_and_escaped_for_markup_servers) {
  // Announcing body-markup is what turns escaping on; the next test shows the same kind of text
  // passing unchanged without it.
  FakeNotificationServer server({"actions", "body", "body-markup"});
  ASSERT_TRUE(server.ok());
  // An empty sink is enough, as no action is emitted in this test.
  Notifier notifier(kMe, {});
  ASSERT_TRUE(notifier.set_enabled(true));
  // 62 letters and an emoji (two UTF-16 units): the pair does not fit into 63 units and is left out.
  std::string title = std::string(62, 't') + "\U0001F600";
  ASSERT_TRUE(notifier.show(item("chat1", title, "a < b && c > d", false)));
  ASSERT_TRUE(notifier.show(item("chat1", std::string(70, 'x'), std::string(300, 'y'), false)));
  auto calls = server.notifies();
  ASSERT_EQ(calls.size(), 2u);
  // A title holds at most 63 units and a body 255. So 62 letters plus a two-unit emoji (64) lose
  // the emoji, 70 letters come back as 63, and 300 as 255.
  EXPECT_EQ(calls[0].summary, std::string(62, 't'));
  EXPECT_EQ(calls[0].body, "a &lt; b &amp;&amp; c &gt; d");
  EXPECT_EQ(calls[1].summary, std::string(63, 'x'));
  EXPECT_EQ(calls[1].body, std::string(255, 'y'));
}

TEST_F(NotifierDbus, markup_is_left_alone_for_servers_without_body_markup) {
  FakeNotificationServer server;
  ASSERT_TRUE(server.ok());
  Notifier notifier(kMe, {});
  ASSERT_TRUE(notifier.set_enabled(true));
  ASSERT_TRUE(notifier.show(item("chat1", "T", "a < b & c", false)));
  EXPECT_EQ(server.notifies().at(0).body, "a < b & c");
}

TEST_F(NotifierDbus, a_refused_balloon_reports_the_server_error_and_the_next_one_shows) {
  FakeNotificationServer server;
  ASSERT_TRUE(server.ok());
  Notifier notifier(kMe, {});
  ASSERT_TRUE(notifier.set_enabled(true));
  // Affects one call only, so the second show below goes through without switching the notifier
  // off and on.
  server.fail_next_notify();
  auto refused = notifier.show(item("chat1", "T", "B", false));
  ASSERT_FALSE(refused);
  // Only the notifier's own prefix is compared, since the rest is the error text that came with
  // the refusal.
  EXPECT_TRUE(refused.error().starts_with("Notify: уведомление не показано: ")) << refused.error();
  EXPECT_TRUE(notifier.show(item("chat1", "T", "B", false)));
}

// The previous balloon may be closed only after the new one has been accepted. Closing it first
// would leave the user with no balloon when the server refuses.
TEST_F(NotifierDbus, a_refused_balloon_leaves_the_previous_one_and_its_click_in_place) {
  FakeNotificationServer server;
  ASSERT_TRUE(server.ok());
  Clicks clicks;
  Notifier notifier(kMe, clicks.sink());
  ASSERT_TRUE(notifier.set_enabled(true));
  ASSERT_TRUE(notifier.show(item("chat1", "T", "первое", false)));
  server.fail_next_notify();
  ASSERT_FALSE(notifier.show(item("chat2", "T", "второе", false)));
  EXPECT_TRUE(server.closes().empty()) << "the shown balloon was closed for one that never came";

  // Balloon 100 must still route to chat1: a refused show may neither clear the pending click nor
  // overwrite it with chat2.
  server.emit_action(100, "default");
  auto got = clicks.rx.recv_timeout(kEventWait);
  ASSERT_EQ(got.status, RecvStatus::Value);
  EXPECT_EQ(got.value->dialog_id, "chat1");

  ASSERT_TRUE(notifier.show(item("chat3", "T", "третье", false)));
  EXPECT_EQ(server.closes(), (std::vector<std::uint32_t>{100})) << "closed once the next one is shown";
  // Only the last record is looked at, so the test does not depend on whether the refused call was
  // recorded too.
  const auto calls = server.notifies();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().body, "третье");
}

TEST_F(NotifierDbus, without_a_server_the_notifier_stays_off_and_its_thread_ends) {
  // No fake server exists yet, so nobody on the private bus owns the notification service and
  // switching on has to fail.
  Notifier notifier(kMe, {});
  auto on = notifier.set_enabled(true);
  ASSERT_FALSE(on);
  EXPECT_TRUE(on.error().starts_with("сервер уведомлений недоступен: ")) << on.error();
  // A failed switch-on must not leave a thread behind, or the later attempt would be taken for a
  // repeated call that starts nothing.
  EXPECT_FALSE(notifier.running());
  EXPECT_EQ(notifier.show(item("chat1", "T", "B", false)).error(), "уведомления выключены");

  // A server that comes up later is found by the next switch-on.
  FakeNotificationServer server;
  ASSERT_TRUE(server.ok());
  EXPECT_TRUE(notifier.set_enabled(true));
  EXPECT_TRUE(notifier.show(item("chat1", "T", "B", false)));
}

TEST_F(NotifierDbus, switching_off_and_on_again_registers_anew) {
  FakeNotificationServer server;
  ASSERT_TRUE(server.ok());
  Notifier notifier(kMe, {});
  ASSERT_TRUE(notifier.set_enabled(true));
  ASSERT_TRUE(notifier.set_enabled(false));
  EXPECT_FALSE(notifier.running());
  ASSERT_TRUE(notifier.set_enabled(true));
  // One capability query for each real start: unlike a repeated switch-on, going off and on again
  // asks the server anew.
  EXPECT_EQ(server.capability_calls(), 2);
  EXPECT_TRUE(notifier.show(item("chat1", "T", "B", false)));
}

TEST_F(NotifierDbus, a_tray_icon_is_registered_with_a_watcher_on_the_bus_and_shows_the_drawn_picture) {
  FakeNotificationServer server;
  ASSERT_TRUE(server.ok());
  // The watcher has to be on the bus before set_enabled, because its list of items is read right
  // after the switch-on.
  FakeStatusWatcher watcher;
  ASSERT_TRUE(watcher.ok());
  Notifier notifier(kMe, {});
  ASSERT_TRUE(notifier.set_enabled(true));
  auto items = watcher.items();
  ASSERT_EQ(items.size(), 1u);
  // The item registers under the connection's own bus name, and that name then serves as the
  // address for the property reads.
  EXPECT_EQ(items[0].service, items[0].sender);

  // The returned variant is a reference owned by the test, hence the unref; a null pointer means
  // the property could not be read.
  GVariant* title = watcher.item_property(items[0].sender, "Title");
  ASSERT_TRUE(title);
  EXPECT_STREQ(g_variant_get_string(title, nullptr), "Qov Zura");
  g_variant_unref(title);

  GVariant* pixmaps = watcher.item_property(items[0].sender, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  // The child is a new reference, and "@ay" below hands out another one for the byte array.
  // Together with the outer array that makes three unrefs at the end.
  GVariant* first = g_variant_get_child_value(pixmaps, 0);
  gint32 width = 0, height = 0;
  GVariant* bytes = nullptr;
  g_variant_get(first, "(ii@ay)", &width, &height, &bytes);
  gsize size = 0;
  // Points into the storage of the byte array variant, so that variant may be released only after
  // the last pixel has been compared.
  auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 32);
  ASSERT_EQ(size, kTrayIconBytes);
  const auto rgba = tray_icon_rgba();
  // Row 16, column 2 of a 32-pixel-wide picture starts at byte 514 * 4 = 2056. The tray wants
  // alpha first while tray_icon_rgba puts it last, so each colour byte sits one place later here.
  const std::size_t i = (16 * 32 + 2) * 4;  // a pixel of the square, as alpha, red, green, blue
  EXPECT_EQ(argb[i], rgba[i + 3]);
  EXPECT_EQ(argb[i + 1], rgba[i]);
  EXPECT_EQ(argb[i + 2], rgba[i + 1]);
  EXPECT_EQ(argb[i + 3], rgba[i + 2]);
  EXPECT_EQ(argb[0], 0);  // a transparent corner
  g_variant_unref(bytes);
  g_variant_unref(first);
  g_variant_unref(pixmaps);

  notifier.shutdown();
  EXPECT_FALSE(watcher.item_property(items[0].sender, "Title"));  // gone with the notifier
}

}  // namespace
}  // namespace qov
