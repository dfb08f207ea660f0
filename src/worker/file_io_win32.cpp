// Windows: CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT, so a link is opened as itself and refused
// by its attributes; creation with CREATE_NEW. The read compares kind and size on the handle; the
// last-write time is compared by the caller before opening. A part file is opened without delete
// sharing (so no sweep removes it while written) and renamed on its handle without replacing.
#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "worker/file_io.hpp"

namespace qov {

namespace {

// Closes the handle on every return path. INVALID_HANDLE_VALUE marks the empty state, as that is
// what CreateFileW returns on failure.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool close() { return CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE h_;
};

// Run before and after the read on the same handle, so a path swapped in between has no effect.
// Failing to query the information counts as changed too.
bool unchanged(HANDLE h, std::uint64_t size) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301. Without the cast the
  // shift would lose the high half.
  const std::uint64_t have = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return have == size;
}

// Gives the common disk and access failures a short text of their own; other codes get the
// system's message.
std::string system_text(DWORD code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "нет места на диске";
    case ERROR_ACCESS_DENIED:
      return "нет доступа";
    case ERROR_WRITE_PROTECT:
      return "диск только для чтения";
    default:
      return std::system_category().message(static_cast<int>(code));
  }
}

}  // namespace

std::expected<std::string, AttachmentReadFault> read_attachment_bytes(const std::filesystem::path& path,
                                                                      std::uint64_t size,
                                                                      std::filesystem::file_time_type) {
  // Sharing writes lets the open succeed while another program has the file open for writing. The
  // content can therefore change during the read, which is why the size is checked again
  // afterwards.
  Handle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) return std::unexpected(AttachmentReadFault::Open);
  if (!unchanged(h.get(), size)) return std::unexpected(AttachmentReadFault::Changed);
  std::string bytes;
  // One byte more than expected, so that growth shows: for size 100, a longer file yields have ==
  // 101 and is reported as Changed.
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t have = 0;
  while (have < bytes.size()) {
    // ReadFile takes a 32-bit count, so the request is capped at 1 MiB before the cast and the
    // loop collects the pieces.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - have, 1u << 20));
    DWORD got = 0;
    if (!ReadFile(h.get(), bytes.data() + have, want, &got, nullptr))
      return std::unexpected(AttachmentReadFault::Read);
    // A successful read of zero bytes is the end of the file; a file that has shrunk then fails
    // the count check below.
    if (got == 0) break;
    have += got;
  }
  if (have != size) return std::unexpected(AttachmentReadFault::Changed);
  bytes.resize(have);
  if (!unchanged(h.get(), size)) return std::unexpected(AttachmentReadFault::Changed);
  return bytes;
}

namespace {

// The integer form of INVALID_HANDLE_VALUE, so it cannot equal the handle of an open file.
constexpr std::intptr_t kNoHandle = -1;

HANDLE native(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

std::wstring random_part_name() {
  std::random_device device;
  const std::uint64_t bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  wchar_t hex[17] = {};
  // Takes four bits at a time from the top: i = 0 shifts by 60, i = 15 by 0, so 0x1f becomes
  // fourteen zeros and "1f". The seventeenth element stays zero and ends the string.
  for (int i = 0; i < 16; ++i) hex[i] = L"0123456789abcdef"[(bits >> (60 - 4 * i)) & 0xf];
  return std::filesystem::path(kPartFilePrefix).wstring() + hex +
         std::filesystem::path(kPartFileSuffix).wstring();
}

bool is_part_name(const std::wstring& name) {
  const std::wstring prefix = std::filesystem::path(kPartFilePrefix).wstring();
  const std::wstring suffix = std::filesystem::path(kPartFileSuffix).wstring();
  return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

}  // namespace

std::expected<PartFile, std::string> PartFile::create(const std::filesystem::path& folder) {
  // CREATE_NEW fails on an existing name, which gets a fresh random name for attempts 0 to 7; a
  // ninth collision is returned as an error. The DELETE access requested here is what later allows
  // both the rename and the removal through the handle.
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path path = folder / random_part_name();
    // No sharing of delete: the start-up sweep of another client cannot remove it while it is open.
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // Read at once, since a later system call may overwrite the thread's last error.
      const DWORD code = GetLastError();
      if ((code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) && attempt < 8) continue;
      return std::unexpected(system_text(code));
    }
    return PartFile(std::move(path), reinterpret_cast<std::intptr_t>(h));
  }
}

PartFile::PartFile(PartFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kNoHandle)) {}

PartFile::~PartFile() {
  if (handle_ == kNoHandle) return;
  // Marks the file for deletion through the handle; it disappears when the handle is closed, so
  // the mark has to come first. A published or moved-from object has no handle and deletes
  // nothing.
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = TRUE;
  SetFileInformationByHandle(native(handle_), FileDispositionInfo, &dispose, sizeof dispose);
  CloseHandle(native(handle_));
}

std::expected<void, std::string> PartFile::write(std::string_view bytes) {
  if (handle_ == kNoHandle) return std::unexpected(system_text(ERROR_INVALID_HANDLE));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The count is a DWORD here as well, so large input goes out in pieces of at most 1 MiB, and
    // done advances by what was really written.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD put = 0;
    if (!WriteFile(native(handle_), bytes.data() + done, want, &put, nullptr))
      return std::unexpected(system_text(GetLastError()));
    done += put;
  }
  return {};
}

std::expected<void, std::string> PartFile::flush() {
  if (handle_ == kNoHandle) return std::unexpected(system_text(ERROR_INVALID_HANDLE));
  if (!FlushFileBuffers(native(handle_))) return std::unexpected(system_text(GetLastError()));
  return {};
}

std::expected<bool, std::string> PartFile::publish_as(const std::filesystem::path& target) {
  if (handle_ == kNoHandle) return std::unexpected(system_text(ERROR_INVALID_HANDLE));
  const std::wstring name = target.wstring();
  // The structure ends in a variable-length name, so the buffer is allocated with room for it.
  // FileNameLength counts bytes without the terminator: 10 characters give 20. The zero-filled
  // vector supplies the terminator.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  if (!SetFileInformationByHandle(native(handle_), FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
    const DWORD code = GetLastError();
    // A taken name is an ordinary answer: the handle stays open under the old name, so the caller
    // can try another target.
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
    return std::unexpected(system_text(code));
  }
  path_ = target;
  // create() made the file hidden; the finished one must be visible. This goes by path, so path_
  // has to hold the new name already.
  SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
  // With handle_ cleared, the destructor will not mark the published file for deletion.
  CloseHandle(native(std::exchange(handle_, kNoHandle)));
  return true;
}

void remove_abandoned_part_files(const std::filesystem::path& folder, const std::function<bool()>& stop) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Asked before each entry, so a long folder listing can be cut short.
    if (stop && stop()) return;
    const std::filesystem::path path = it->path();
    if (!is_part_name(path.filename().wstring())) continue;
    // A file still open for writing refuses the deletion.
    DeleteFileW(path.c_str());
  }
}

}  // namespace qov
#endif
