/*
 * Checks the Russian texts for common error numbers and the fallback to the library's own message,
 * both for a plain errno and for a std::error_code.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "util/errno_text.hpp"

namespace qov {
namespace {

TEST(ErrnoText, CommonValuesReadInRussianOthersKeepTheSystemsText) {
  const struct {
    int err;
    const char* want;
  } cases[] = {
      {ENOENT, "нет такого файла или папки"},
      {EACCES, "нет доступа"},
      {ENOSPC, "нет места на диске"},
      {EROFS, "диск только для чтения"},
      {ENAMETOOLONG, "слишком длинное имя файла"},
      {EEXIST, "файл уже существует"},
      {EISDIR, "это папка, а не файл"},
  };
  for (const auto& c : cases) EXPECT_EQ(errno_text(c.err), c.want) << c.err;
  EXPECT_EQ(errno_text(EPIPE), std::generic_category().message(EPIPE));
}

TEST(ErrnoText, AFilesystemErrorCodeOfTheSystemReadsInRussianToo) {
  std::error_code ec;
  (void)std::filesystem::file_size("/nonexistent/qov-errno-text", ec);
  ASSERT_TRUE(ec);
  EXPECT_EQ(error_code_text(ec), "нет такого файла или папки");
  // This code is of the generic category, while the filesystem call above reports a system one;
  // both must be translated.
  EXPECT_EQ(error_code_text(std::make_error_code(std::errc::permission_denied)), "нет доступа");
  // The value of io_errc::stream is 1, the number of EPERM on Linux, so the category has to be
  // looked at before the number.
  EXPECT_EQ(error_code_text(std::make_error_code(std::io_errc::stream)),
            std::make_error_code(std::io_errc::stream).message());
}

}  // namespace
}  // namespace qov
