// The application state in the real GUI runtime under a private Xvfb: the boot's window queries come
// back as messages, and a worker event sent from another thread reaches the update step through the
// parked receiver and the subscription.
#include <gtest/gtest.h>

#include <thread>

#include "app/ui_event_channel.hpp"
#include "support/app_harness.hpp"
#include "ui/runtime.hpp"
#include "ui/xvfb.hpp"

namespace qov {
namespace {

TEST(AppWindow, WorkerEventFromAnotherThreadSignsInTheOpenWindow) {
  QOV_REQUIRE_XVFB(x);
  testing::AppHarness h;
  int placed = 0;
  h.init.env.placement = WindowPlacement{WindowPlacement::Position{10, 20}};
  h.init.env.apply_placement = [&](ui::WindowHandle handle,
                                   const WindowPlacement&) -> std::optional<ScreenPoint> {
    if (handle.value != 0) ++placed;
    return std::nullopt;
  };
  AppTask boot = h.start();
  auto [tx, rx] = make_ui_event_channel();
  put_ui_event_receiver(std::move(rx));

  ui::Program<UiMessage> p;
  App& app = *h.app;
  p.view = [&app] { return ui::Ui<UiMessage>::text(app.own_user ? app.own_user->name : "Вход"); };
  p.update = [&app](UiMessage m) { return app_update(app, std::move(m)); };
  p.subscriptions = app_subscription();
  p.boot = std::move(boot);
  auto rt = ui::Runtime<UiMessage>::open(ui::WindowSettings{}, std::move(p));
  ASSERT_TRUE(rt) << rt.error();
  EXPECT_GE(placed, 1);  // the boot and the window-opened event each ask for the handle

  std::thread worker([tx = tx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    post_worker_event(tx, ev::SessionReady{testing::make_user(7, "Анна"), "s-1"});
  });
  for (int i = 0; i < 20 && !app.own_user; ++i) (*rt)->pump(5000);
  worker.join();
  ASSERT_TRUE(app.own_user);
  EXPECT_EQ(app.session_stamp, (SessionStamp{"s-1", 7}));
}

}  // namespace
}  // namespace qov
