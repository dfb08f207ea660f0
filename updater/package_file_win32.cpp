// Reading a package file on Windows: opened for reading with full sharing, without following a
// reparse point, so a folder or a link is refused instead of read.
#ifdef _WIN32

#include <algorithm>

#include "updater/platform.hpp"
#include "updater/win32_text.hpp"

namespace qovupd {

std::expected<Bytes, std::string> read_package(const std::filesystem::path& path) {
  // Backup semantics let a folder be opened, and the reparse flag opens a link itself, so both
  // reach the attribute check and get kChooseFileText instead of a system error.
  UniqueHandle h(CreateFileW(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return std::unexpected(last_sys_error().text);
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return std::unexpected(last_sys_error().text);
  }
  // Only name surrogates, such as symbolic links and junctions, count as links; other reparse tags
  // pass.
  const bool link =
      (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(info.ReparseTag);
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || link)
    return std::unexpected(std::string(kChooseFileText));

  LARGE_INTEGER size{};
  Bytes bytes;
  // The size is just a hint for reserving memory, so a failure here is ignored and the loop finds
  // the real end.
  if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0) {
    bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(size.QuadPart), kPackageReadLimit));
  }
  std::vector<std::uint8_t> buf(1 << 20);
  // The limit is one byte above the largest package, so an oversized file arrives as
  // kMaxPackageSize + 1 bytes and verify_package refuses it.
  while (bytes.size() < kPackageReadLimit) {
    const DWORD want = static_cast<DWORD>(std::min(buf.size(), kPackageReadLimit - bytes.size()));
    DWORD n = 0;
    if (!ReadFile(h.get(), buf.data(), want, &n, nullptr)) return std::unexpected(last_sys_error().text);
    if (n == 0) break;
    bytes.insert(bytes.end(), buf.begin(), buf.begin() + n);
  }
  return bytes;
}

}  // namespace qovupd

#endif
