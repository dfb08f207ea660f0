#include "util/errno_text.hpp"

#include <cerrno>
#include <string_view>

#include "util/log.hpp"

namespace qov {

namespace {

std::string_view russian_text(int err) {
  switch (err) {
    case ENOENT:
      return "нет такого файла или папки";
    case EACCES:
      return "нет доступа";
    case ENOSPC:
      return "нет места на диске";
#ifdef EDQUOT  // not in the Windows C runtime
    case EDQUOT:
      return "превышена квота диска";
#endif
    case EFBIG:
      return "файл слишком большой для этого диска";
    case EROFS:
      return "диск только для чтения";
    case ENAMETOOLONG:
      return "слишком длинное имя файла";
    case EEXIST:
      return "файл уже существует";
    case EISDIR:
      return "это папка, а не файл";
    case ENOTDIR:
      return "это не папка";
    default:
      return {};
  }
}

}  // namespace

std::string errno_text(int err) {
  const std::string system = std::generic_category().message(err);
  const std::string_view russian = russian_text(err);
  if (russian.empty()) return system;
  // Only the caller knows whether the error is a fault (a missing file is often just not made yet).
  log::debug("system", "ошибка системы {}: {}", err, system);
  return std::string(russian);
}

std::string error_code_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category()) return errno_text(ec.value());
#ifndef _WIN32
  if (ec.category() == std::system_category()) return errno_text(ec.value());
#endif
  return ec.message();
}

}  // namespace qov
