// qov-update: installs a signed client package into the folder this program lives in.
// The verification key comes from the build (QOV_UPDATE_PUBLIC_KEY_HEX); without one every
// package is refused.
#include <clocale>
#include <cstdio>
#include <exception>

#include "updater/installer.hpp"
#include "updater/platform.hpp"

#ifndef QOV_UPDATE_PUBLIC_KEY_HEX
#define QOV_UPDATE_PUBLIC_KEY_HEX ""
#endif

#ifdef _WIN32
#include "updater/win32_text.hpp"
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
#else
int main() {
#endif
  std::setlocale(LC_ALL, "");  // system error texts in the user's language
  try {
    auto fs = qovupd::make_native_file_system();
    auto locker = qovupd::make_native_locker();
    auto dialogs = qovupd::make_native_dialogs();
    qovupd::UpdateEnvironment env{
        .fs = *fs,
        .locker = *locker,
        .dialogs = *dialogs,
        .read_package = qovupd::read_package,
        .own_executable = qovupd::own_executable_path(),
        .new_uuid = qovupd::random_uuid_v4,
        .public_key = qovupd::parse_public_key_hex(QOV_UPDATE_PUBLIC_KEY_HEX),
    };
    (void)qovupd::run_update(env);
  } catch (const std::exception& e) {
    // Out of memory and the like: still no crash, and the status stays 0.
    std::fprintf(stderr, "qov-update: %s\n", e.what());
  }
  return 0;
}
