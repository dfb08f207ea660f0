// System error texts from errno, in the language of the user's locale.
#include <cerrno>
#include <system_error>

#include "updater/sys_error.hpp"

namespace qovupd {

SysError last_sys_error() {
  const int e = errno;
  return SysError{std::generic_category().message(e), e == ENOENT || e == ENOTDIR};
}

}  // namespace qovupd
