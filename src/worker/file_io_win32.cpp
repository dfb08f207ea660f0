// Windows: CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT, so a link is opened as itself and refused
// by its attributes; creation with CREATE_NEW. The read compares kind and size on the handle; the
// last-write time is compared by the caller before opening.
#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "worker/file_io.hpp"

namespace qov {

namespace {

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

bool unchanged(HANDLE h, std::uint64_t size) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  const std::uint64_t have = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return have == size;
}

std::string system_text(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

}  // namespace

std::expected<std::string, AttachmentReadFault> read_attachment_bytes(const std::filesystem::path& path,
                                                                      std::uint64_t size,
                                                                      std::filesystem::file_time_type) {
  Handle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) return std::unexpected(AttachmentReadFault::Open);
  if (!unchanged(h.get(), size)) return std::unexpected(AttachmentReadFault::Changed);
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t have = 0;
  while (have < bytes.size()) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - have, 1u << 20));
    DWORD got = 0;
    if (!ReadFile(h.get(), bytes.data() + have, want, &got, nullptr))
      return std::unexpected(AttachmentReadFault::Read);
    if (got == 0) break;
    have += got;
  }
  if (have != size) return std::unexpected(AttachmentReadFault::Changed);
  bytes.resize(have);
  if (!unchanged(h.get(), size)) return std::unexpected(AttachmentReadFault::Changed);
  return bytes;
}

std::expected<bool, std::string> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return false;
    return std::unexpected(system_text(code));
  }
  std::size_t done = 0;
  DWORD failure = 0;
  while (done < bytes.size()) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD put = 0;
    if (!WriteFile(h.get(), bytes.data() + done, want, &put, nullptr)) {
      failure = GetLastError();
      break;
    }
    done += put;
  }
  if (failure == 0 && !h.close()) failure = GetLastError();
  if (failure != 0) {
    h.close();
    DeleteFileW(path.c_str());
    return std::unexpected(system_text(failure));
  }
  return true;
}

namespace {
constexpr std::intptr_t kNoHandle = -1;

HANDLE native(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}
}  // namespace

std::expected<std::optional<NewFile>, std::string> NewFile::create(const std::filesystem::path& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return std::optional<NewFile>();
    return std::unexpected(system_text(code));
  }
  return std::optional<NewFile>(NewFile(path, reinterpret_cast<std::intptr_t>(h)));
}

NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kNoHandle)), kept_(other.kept_) {
  other.kept_ = true;
}

NewFile::~NewFile() {
  if (!kept_) discard();
}

void NewFile::discard() {
  if (handle_ != kNoHandle) CloseHandle(native(std::exchange(handle_, kNoHandle)));
  DeleteFileW(path_.c_str());
  kept_ = true;
}

std::expected<void, std::string> NewFile::write(std::string_view bytes) {
  if (handle_ == kNoHandle) return std::unexpected(system_text(ERROR_INVALID_HANDLE));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD put = 0;
    if (!WriteFile(native(handle_), bytes.data() + done, want, &put, nullptr))
      return std::unexpected(system_text(GetLastError()));
    done += put;
  }
  return {};
}

std::expected<void, std::string> NewFile::finish() {
  if (handle_ == kNoHandle) return std::unexpected(system_text(ERROR_INVALID_HANDLE));
  if (!CloseHandle(native(std::exchange(handle_, kNoHandle)))) {
    const DWORD failure = GetLastError();
    discard();
    return std::unexpected(system_text(failure));
  }
  kept_ = true;
  return {};
}

}  // namespace qov
#endif
