/*
 * Makes a uniquely named folder under the system's temp path and deletes it again, and reads or
 * writes whole files for test set-up, ending the process when that set-up fails.
 */
#include "support/temp_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace qov::test {

TempDir::TempDir(std::string_view prefix) {
  // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string of our
  // own; afterwards it holds the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; give the owner rights back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // This body runs before the increment steps into the folder, so a locked folder is opened up
    // in time to be listed.
    std::error_code pec;
    if (it->is_directory(pec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, pec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ec);
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state and makes the write a no-op, so this one
  // check covers both.
  if (!out) {
    std::fprintf(stderr, "write_file failed: %s\n", path.c_str());
    std::abort();
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "read_file failed: %s\n", path.c_str());
    std::abort();
  }
  std::ostringstream s;
  // For an empty file this sets only the failbit of s, and the result is an empty string.
  s << in.rdbuf();
  return s.str();
}

}  // namespace qov::test
