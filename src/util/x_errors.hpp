#pragma once
// X errors that must not end the client. SDL wakes its waiting event loop by sending an X event to the
// window; a wake-up still on its way when the window is destroyed comes back as BadWindow, and Xlib's
// default error handler ends the process with exit code 1. Other errors keep their old handler.

namespace qov {

// Call before SDL's video starts; does nothing without libX11 (or on Windows).
#ifdef _WIN32
inline void tolerate_late_x_wakeups() {}
#else
void tolerate_late_x_wakeups();
#endif

}  // namespace qov
