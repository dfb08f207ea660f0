// Windows file operations. Every entry the updater creates, renames or deletes is reached while a
// handle on its folder is held without delete sharing, after checking that the folder is not a
// reparse point: a link or junction planted in place of the staging folder is never followed.
// Implements: examine, read, create-new + FlushFileBuffers, CopyFileExW + flush, replacing
// MoveFileExW with write-through, folder create/remove, file delete. Permissions: nothing to copy
// (no execute bit; the folder's inherited ACLs apply).
#ifdef _WIN32

#include <vector>

#include "updater/file_system.hpp"
#include "updater/platform.hpp"
#include "updater/win32_text.hpp"

namespace qovupd {
namespace {

namespace fs = std::filesystem;

std::unexpected<SysError> sys_fail() {
  return std::unexpected(last_sys_error());
}

SysResult<FILE_ATTRIBUTE_TAG_INFO> attribute_tag(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) return sys_fail();
  return info;
}

// Holds the parent folder open (no delete sharing, so it cannot be swapped) for one operation.
SysResult<UniqueHandle> hold_parent(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) parent = L".";
  UniqueHandle h(CreateFileW(parent.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return sys_fail();
  auto info = attribute_tag(h.get());
  if (!info) return std::unexpected(info.error());
  if (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return sys_fail();
  }
  return h;
}

SysResult<void> write_all(HANDLE h, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) return sys_fail();
    done += written;
  }
  return {};
}

class Win32FileSystem final : public FileSystem {
 public:
  SysResult<EntryKind> examine(const fs::path& path) override {
    UniqueHandle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return sys_fail();
    auto info = attribute_tag(h.get());
    if (!info) return std::unexpected(info.error());
    if ((info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        IsReparseTagNameSurrogate(info->ReparseTag)) {
      return EntryKind::symlink;
    }
    if (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::folder;
    return EntryKind::regular;
  }

  SysResult<std::string> read_all(const fs::path& path) override {
    UniqueHandle h(CreateFileW(path.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return sys_fail();
    std::string out;
    char buf[4096];
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return sys_fail();
      if (n == 0) return out;
      out.append(buf, n);
    }
  }

  SysResult<void> write_new_synced(const fs::path& path, std::span<const std::uint8_t> bytes) override {
    auto parent = hold_parent(path);
    if (!parent) return std::unexpected(parent.error());
    UniqueHandle h(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return sys_fail();
    if (auto w = write_all(h.get(), bytes); !w) return w;
    if (!FlushFileBuffers(h.get())) return sys_fail();
    return {};
  }

  SysResult<void> copy_file(const fs::path& from, const fs::path& to) override {
    auto parent = hold_parent(to);
    if (!parent) return std::unexpected(parent.error());
    if (!CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, 0)) return sys_fail();
    // The copy becomes the backup: it must be on disk before the executable is replaced.
    UniqueHandle h(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return sys_fail();
    if (!FlushFileBuffers(h.get())) return sys_fail();
    return {};
  }

  SysResult<void> copy_permissions(const fs::path&, const fs::path&) override { return {}; }

  SysResult<void> rename_replace(const fs::path& from, const fs::path& to) override {
    auto src = hold_parent(from);
    if (!src) return std::unexpected(src.error());
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return sys_fail();
    }
    return {};
  }

  SysResult<void> create_folder(const fs::path& path) override {
    auto parent = hold_parent(path);
    if (!parent) return std::unexpected(parent.error());
    if (!CreateDirectoryW(path.c_str(), nullptr)) return sys_fail();
    return {};
  }

  SysResult<void> remove_file(const fs::path& path) override {
    auto parent = hold_parent(path);
    if (!parent) return std::unexpected(parent.error());
    if (!DeleteFileW(path.c_str())) return sys_fail();
    return {};
  }

  SysResult<void> remove_empty_folder(const fs::path& path) override {
    if (!RemoveDirectoryW(path.c_str())) return sys_fail();
    return {};
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_native_file_system() {
  return std::make_unique<Win32FileSystem>();
}

}  // namespace qovupd

#endif
