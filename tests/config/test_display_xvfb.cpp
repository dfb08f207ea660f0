// The SDL display backend against a real X server (Xvfb started here; skipped when missing).
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "config/window_placement.hpp"
#include "util/x_errors.hpp"

// Last: its macros (None, Bool) clash with the test framework's names.
#include <X11/Xlib.h>

namespace qov {
namespace {

class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // an aborted test leaves no server behind
      if (::getppid() != parent) ::_exit(127);
      ::dup2(fds[1], 3);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (pid_ > 0 && ::poll(&p, 1, 10000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

bool have_xvfb() {
  return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

// SDL's X11 video on a private server for each test.
class SdlDisplayBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_xvfb()) GTEST_SKIP() << "Xvfb is not installed";
    server_.emplace();
    if (server_->display().empty()) GTEST_SKIP() << "Xvfb did not start";
    ::setenv("DISPLAY", server_->display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  std::optional<Xvfb> server_;
};

TEST_F(SdlDisplayBackend, reports_the_screen_and_moves_a_window_on_a_real_x_server) {
  auto backend = make_system_display_backend();
  auto monitors = list_monitors(*backend);
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0], (MonitorInfo{0, 0, 1280, 800, true}));

  SDL_Window* window = SDL_CreateWindow("qov-test", 0, 0, 400, 300, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  auto rect = backend->window_rect(window);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->right - rect->left, 400);
  EXPECT_EQ(rect->bottom - rect->top, 300);
  auto placed = apply_window_placement(*backend, window, WindowPlacement{WindowPlacement::Monitor{1}});
  EXPECT_EQ(placed, (ScreenPoint{440, 250}));
  int x = -1, y = -1;
  SDL_GetWindowPosition(window, &x, &y);
  EXPECT_EQ(x, 440);
  EXPECT_EQ(y, 250);
  SDL_DestroyWindow(window);
}

// The client's order: the display backend starts SDL's video for the window placement, the window
// starts it again, both end. A wake-up SDL still had on its way to the destroyed window is read back
// after that as BadWindow on X_SendEvent; it must not end the client through Xlib's default handler
// (exit code 1 after a clean close).
TEST_F(SdlDisplayBackend, a_late_wake_up_after_sdl_ended_does_not_end_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto backend = make_system_display_backend();
        tolerate_late_x_wakeups();  // as the window does before its own start
        if (SDL_Init(SDL_INIT_VIDEO) != 0) std::_Exit(2);
        SDL_Window* window = SDL_CreateWindow("qov-test", 0, 0, 200, 100, SDL_WINDOW_HIDDEN);
        if (window == nullptr) std::_Exit(3);
        SDL_DestroyWindow(window);
        SDL_Quit();
        backend.reset();
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) std::_Exit(4);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = 0x7ffff0;  // no such window
        e.xclient.format = 32;
        XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
        XSync(d, False);
        XCloseDisplay(d);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qov
