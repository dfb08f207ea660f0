// The data directory's lock with flock(2), and raising the running client's window on X11 by its
// _NET_WM_PID (a window manager that honours _NET_ACTIVE_WINDOW also focuses it). Not done: Wayland,
// where another process may not raise a window; the message on standard error still tells the user.
#ifndef _WIN32
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "cache/cache_files.hpp"
#include "startup/instance_lock.hpp"
#include "util/errno_text.hpp"
#include "util/parse_int.hpp"

namespace qov {

InstanceLock::~InstanceLock() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

namespace {

std::optional<long> read_pid(int fd) {
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return std::nullopt;
  std::string text(buf, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const auto pid = parse_i64(text);
  if (!pid || *pid <= 0) return std::nullopt;
  return static_cast<long>(*pid);
}

void write_pid(int fd) {
  const std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0) return;
  (void)::pwrite(fd, text.data(), text.size(), 0);
}

// Top-level windows first: the client's window is a child of the root without a window manager and
// a grandchild with one.
Window find_window_of(Display* display, Window window, Atom pid_atom, long pid, int depth) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    const bool match = type == XA_CARDINAL && format == 32 && count == 1 &&
                       static_cast<long>(*reinterpret_cast<unsigned long*>(data)) == pid;
    XFree(data);
    if (match) return window;
  }
  if (depth >= 3) return None;
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &n) == 0) return None;
  Window found = None;
  for (unsigned int i = n; i-- > 0 && found == None;) {
    found = find_window_of(display, children[i], pid_atom, pid, depth + 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

InstanceLockAttempt try_lock_data_dir(const DataDir& dir) {
  InstanceLockAttempt out;
  auto refuse = [&](std::string why) {
    out.state = InstanceLockState::Refused;
    out.error = std::move(why);
    return std::move(out);
  };
  if (auto made = cache_files::create_private_folders(dir); !made)
    return refuse(fmt::format("{}: {}", dir.string(), error_code_text(made.error())));
  const std::filesystem::path path = dir / "instance.lock";
  // No link is followed and no other user's file is locked: either could hold the lock for someone else.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);  // flock needs no write
  }
  if (fd < 0) {
    const int err = errno;
    return refuse(
        fmt::format("{}: {}", path.string(), err == ELOOP ? std::string("это ссылка") : errno_text(err)));
  }
  struct stat st {};
  std::optional<std::string> foreign;
  if (::fstat(fd, &st) != 0) {
    foreign = errno_text(errno);
  } else if (!S_ISREG(st.st_mode)) {
    foreign = "это не обычный файл";
  } else if (st.st_uid != ::geteuid()) {
    foreign = "владелец — другой пользователь";
  }
  if (foreign) {
    ::close(fd);
    return refuse(fmt::format("{}: {}", path.string(), *foreign));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) out.holder_pid = read_pid(fd);
    ::close(fd);
    if (err != EWOULDBLOCK) return refuse(fmt::format("{}: {}", path.string(), errno_text(err)));
    out.state = InstanceLockState::Busy;
    return out;
  }
  write_pid(fd);
  out.state = InstanceLockState::Held;
  out.lock = InstanceLock(fd);
  return out;
}

bool raise_running_client(long pid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Window root = DefaultRootWindow(display);
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  const Window window = pid_atom == None ? None : find_window_of(display, root, pid_atom, pid, 0);
  if (window != None) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // from an application
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XMapRaised(display, window);
    XFlush(display);
  }
  XCloseDisplay(display);
  return window != None;
}

}  // namespace qov
#endif
