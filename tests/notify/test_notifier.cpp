// The notifier handle and its thread against a scripted tray.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "notify/notifier.hpp"
#include "notify/tray_host.hpp"

namespace qov {
namespace {

using Result = std::expected<void, std::string>;

// What the scripted tray answers, and a gate that holds a call until the test opens it.
struct TrayScript {
  // Guards gate_open and what the tray records on the notifier's thread. Tests read the records
  // directly after a notifier call has returned.
  std::mutex mutex;
  std::condition_variable opened;
  bool gate_open = true;
  Result register_result;
  int hosts_made = 0;
  int registers = 0;
  int tear_downs = 0;
  std::vector<std::string> shown;
  bool hold_register = false;
  bool hold_show = false;

  // Only calls whose hold flag is set stop here, and only while the gate is closed. The wait
  // releases the mutex, so the test can still open the gate.
  void wait_gate(bool hold) {
    if (!hold) return;
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return gate_open; });
  }
  void close_gate() {
    std::lock_guard lock(mutex);
    gate_open = false;
  }
  void open_gate() {
    {
      std::lock_guard lock(mutex);
      gate_open = true;
    }
    opened.notify_all();
  }
};

// Waits at the gate before recording anything, so a held call leaves no trace in the counters
// until it is let through. The router is kept by reference and must outlive the tray.
class ScriptedTray final : public TrayHost {
 public:
  ScriptedTray(std::shared_ptr<TrayScript> script, ClickRouter& router)
      : script_(std::move(script)), router_(router) {}
  Result register_icon() override {
    script_->wait_gate(script_->hold_register);
    std::lock_guard lock(script_->mutex);
    ++script_->registers;
    return script_->register_result;
  }
  Result show(const BalloonRequest& balloon) override {
    script_->wait_gate(script_->hold_show);
    {
      std::lock_guard lock(script_->mutex);
      script_->shown.push_back(balloon.dialog_id);
    }
    // Arms the click as a shown balloon would, with a new icon id each time, starting at 2.
    router_.arm_click(balloon.dialog_id, next_id_++);
    return {};
  }
  void pump() override {}
  void tear_down() override {
    std::lock_guard lock(script_->mutex);
    // Tests ask for at least one tear-down, not an exact count, as one run may tear down more than
    // once.
    ++script_->tear_downs;
  }

 private:
  std::shared_ptr<TrayScript> script_;
  ClickRouter& router_;
  std::uint32_t next_id_ = 2;
};

// Short waits for the tests that run into a timeout on purpose; the others keep the default
// deadlines.
constexpr NotifierDeadlines kShort{.register_wait = std::chrono::milliseconds(100),
                                   .show_wait = std::chrono::milliseconds(100),
                                   .shutdown_wait = std::chrono::milliseconds(100),
                                   .join_wait = std::chrono::milliseconds(100)};

struct Fixture {
  // The factory and each tray hold their own shared pointer, so a thread left behind by a timeout
  // can still use the script after the fixture is gone. It is declared before notifier, whose
  // initializer copies it.
  std::shared_ptr<TrayScript> script = std::make_shared<TrayScript>();
  Notifier notifier;
  explicit Fixture(NotifierDeadlines deadlines = {})
      : notifier(
            7, {},
            [s = script](ClickRouter& router) {
              {
                std::lock_guard lock(s->mutex);
                ++s->hosts_made;
              }
              return std::make_unique<ScriptedTray>(s, router);
            },
            deadlines) {}
};

NotificationItem item(std::string dialog_id) {
  NotificationItem i;
  i.dialog_id = std::move(dialog_id);
  return i;
}

TEST(Notifier, switching_on_twice_starts_one_thread_and_one_icon) {
  Fixture f;
  ASSERT_TRUE(f.notifier.set_enabled(true));
  ASSERT_TRUE(f.notifier.set_enabled(true));
  // The factory runs when a thread starts, so hosts_made counts threads as well as trays.
  EXPECT_EQ(f.script->hosts_made, 1);
  EXPECT_EQ(f.script->registers, 1);
  ASSERT_TRUE(f.notifier.show(item("chat1")));
  EXPECT_EQ(f.script->shown, std::vector<std::string>{"chat1"});
}

TEST(Notifier, showing_while_off_starts_no_thread) {
  Fixture f;
  // The refusal comes from the handle itself, without a tray having been made.
  EXPECT_EQ(f.notifier.show(item("chat1")).error(), "уведомления выключены");
  EXPECT_EQ(f.script->hosts_made, 0);
  f.notifier.shutdown();  // never ran: nothing to do
  f.notifier.shutdown();
  EXPECT_EQ(f.script->tear_downs, 0);
}

TEST(Notifier, a_refused_registration_is_cleaned_up_reported_and_the_thread_ends) {
  Fixture f;
  // Set before the switch-on, while no notifier thread exists that could read it.
  f.script->register_result = std::unexpected(std::string("сервер уведомлений недоступен: нет"));
  EXPECT_EQ(f.notifier.set_enabled(true).error(), "сервер уведомлений недоступен: нет");
  EXPECT_FALSE(f.notifier.running());
  EXPECT_GE(f.script->tear_downs, 1);

  // The next switch-on starts a new thread.
  f.script->register_result = {};
  EXPECT_TRUE(f.notifier.set_enabled(true));
  // The tray of the refused attempt is not reused; a second one is made.
  EXPECT_EQ(f.script->hosts_made, 2);
}

TEST(Notifier, switching_off_tears_the_tray_down_and_ends_the_thread) {
  Fixture f;
  ASSERT_TRUE(f.notifier.set_enabled(true));
  ASSERT_TRUE(f.notifier.set_enabled(false));
  EXPECT_FALSE(f.notifier.running());
  EXPECT_GE(f.script->tear_downs, 1);
  EXPECT_EQ(f.notifier.show(item("chat1")).error(), "уведомления выключены");
}

TEST(Notifier, a_registration_that_never_answers_times_out_and_the_stuck_thread_is_left_behind) {
  Fixture f(kShort);
  // Together with the closed gate this blocks register_icon until open_gate, far beyond the 100 ms
  // allowed.
  f.script->hold_register = true;
  f.script->close_gate();
  EXPECT_EQ(f.notifier.set_enabled(true).error(), "таймаут регистрации значка уведомлений");
  EXPECT_FALSE(f.notifier.running());
  // The handle did not wait for the stuck thread; once it is free it ends on its own.
  f.script->open_gate();
  f.script->hold_register = false;
  EXPECT_TRUE(f.notifier.set_enabled(true));
}

TEST(Notifier, a_balloon_that_never_answers_times_out_and_shutting_down_stays_bounded) {
  Fixture f(kShort);
  ASSERT_TRUE(f.notifier.set_enabled(true));
  // Set only after the icon is registered, so that show is the call that hangs.
  f.script->hold_show = true;
  f.script->close_gate();
  EXPECT_EQ(f.notifier.show(item("chat1")).error(), "таймаут показа уведомления");
  f.notifier.shutdown();  // the thread is still inside show: detached, not joined
  EXPECT_FALSE(f.notifier.running());
  // Lets the detached thread leave show and finish instead of waiting at the gate for the rest of
  // the test run.
  f.script->open_gate();
}

TEST(Notifier, armed_clicks_carry_the_notifiers_user_and_the_balloons_dialog) {
  auto script = std::make_shared<TrayScript>();
  // Filled in by the factory on the notifier's thread; set_enabled returns after that, so the
  // pointer is set by the time it is read.
  ClickRouter* router_seen = nullptr;
  Notifier notifier(42, {}, [script, &router_seen](ClickRouter& router) {
    router_seen = &router;
    return std::make_unique<ScriptedTray>(script, router);
  });
  ASSERT_TRUE(notifier.set_enabled(true));
  ASSERT_TRUE(notifier.show(item("chat9")));
  // The thread is waiting for its next command: its slot can be read here.
  ASSERT_TRUE(router_seen);
  ASSERT_TRUE(router_seen->pending());
  EXPECT_EQ(router_seen->pending()->click.own_user_id, 42u);
  EXPECT_EQ(router_seen->pending()->click.dialog_id, "chat9");
}

#ifndef _WIN32
TEST(Notifier, an_unreachable_session_bus_leaves_notifications_off_with_a_reason) {
  const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qov-test/bus", 1);
  // No factory is passed, so this uses the notifier's own tray host instead of the scripted one.
  Notifier notifier(7, {});
  auto on = notifier.set_enabled(true);
  // Restored before the assertions: a failing ASSERT returns from the test and would leave the
  // broken address to later tests.
  if (old) {
    setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  ASSERT_FALSE(on);
  EXPECT_TRUE(on.error().starts_with("сеанс D-Bus недоступен: ")) << on.error();
  EXPECT_FALSE(notifier.running());
}
#endif

}  // namespace
}  // namespace qov
