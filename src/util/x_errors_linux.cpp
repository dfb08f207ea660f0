#ifndef _WIN32
#include "util/x_errors.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

namespace qov {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

ErrorHandler g_previous = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return g_previous != nullptr ? g_previous(display, error) : 0;
}

}  // namespace

void tolerate_late_x_wakeups() {
  // Before SDL starts its video: SDL puts back the handler it found there before it closes its
  // connections, and the late error is read only then. Loaded here (kept loaded) so that the handler is
  // in place in the libX11 that SDL loads next; without libX11 there is no X error to handle.
  static const bool installed = [] {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr) return false;
    auto set = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
    if (set == nullptr) return false;
    g_previous = set(on_x_error);
    return true;
  }();
  (void)installed;
}

}  // namespace qov
#endif
