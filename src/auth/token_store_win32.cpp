// Windows backends of the token store (not built on Linux): DPAPI for the session file
// (CryptProtectData / CryptUnprotectData, no description, no entropy, no prompt,
// CRYPTPROTECT_UI_FORBIDDEN), a generic credential of the Credential Manager with the target name
// "<account>.<service>" (CredReadW / CredWriteW / CredDeleteW), and the session file steps
// (CreateFileW CREATE_NEW, FlushFileBuffers, MoveFileExW MOVEFILE_REPLACE_EXISTING).
// The probe asks CredReadW once; it does not block.
#ifdef _WIN32
#include <windows.h>

#include <dpapi.h>
#include <wincred.h>

#include <string>
#include <system_error>

#include "auth/credential_store.hpp"
#include "auth/session_cipher.hpp"
#include "auth/session_file.hpp"

namespace qov {
namespace {

// Converts in two passes: the first call only measures, the second fills a buffer of exactly that
// size. The length is passed explicitly, so no terminator is counted: 5 ASCII bytes give n = 5.
// Empty input returns early because MultiByteToWideChar treats a length of 0 as an error.
std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The default argument is evaluated at the call, so call this before any other API function can
// overwrite the thread's last error.
std::string last_error_text(DWORD code = GetLastError()) {
  return std::system_category().message(static_cast<int>(code));
}

class DpapiSessionCipher final : public SessionCipher {
 public:
  std::optional<std::string> protect(std::string_view plain) const override { return run(plain, true); }
  std::optional<std::string> unprotect(std::string_view sealed) const override { return run(sealed, false); }

 private:
  // Both directions take the same blobs and flags, so one body serves them. An empty result means
  // failure; the system's error code is not passed on.
  static std::optional<std::string> run(std::string_view in, bool seal) {
    // The length is narrowed to a DWORD here, so callers keep the input below 2^32 bytes, as
    // save_tokens and read_all do. The const_cast only satisfies the struct's type; the input is
    // not written to.
    DATA_BLOB input{static_cast<DWORD>(in.size()), reinterpret_cast<BYTE*>(const_cast<char*>(in.data()))};
    DATA_BLOB output{0, nullptr};
    BOOL ok = seal ? CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                      &output)
                   : CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                        &output);
    if (!ok || output.pbData == nullptr) return std::nullopt;
    // DPAPI allocates the output itself: copy it first, then release it with LocalFree, or each
    // call would leak a block.
    std::string out(reinterpret_cast<const char*>(output.pbData), output.cbData);
    LocalFree(output.pbData);
    return out;
  }
};

std::wstring target_of(std::string_view account) {
  return widen(std::string(account) + "." + std::string(kCredentialService));
}

class WindowsCredentialStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view account) const override {
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(target_of(account).c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
      DWORD e = GetLastError();
      // A missing entry is a normal answer, an empty optional; other codes are reported as errors.
      if (e == ERROR_NOT_FOUND) return std::optional<std::string>{};
      return std::unexpected(last_error_text(e));
    }
    // The blob is plain bytes without a terminator, so its size must be given. It lies inside the
    // block that CredFree releases, so the copy comes first.
    std::string secret(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
    CredFree(cred);
    return std::optional<std::string>(std::move(secret));
  }
  std::expected<void, std::string> write(std::string_view account, std::string_view secret) const override {
    // CREDENTIALW stores bare pointers, so both strings need to be named locals that live until
    // CredWriteW returns.
    std::wstring target = target_of(account);
    std::wstring user = widen(account);
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target.data();
    cred.UserName = user.data();
    cred.CredentialBlobSize = static_cast<DWORD>(secret.size());
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    // Keeps the entry across logons of this user on this computer, without carrying it to other
    // machines.
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    // An entry with the same target and type is overwritten, so a repeated save needs no delete
    // first.
    if (!CredWriteW(&cred, 0)) return std::unexpected(last_error_text());
    return {};
  }
  std::expected<void, std::string> remove(std::string_view account) const override {
    // Removing an entry that does not exist counts as success, matching remove_if_present for the
    // file.
    if (!CredDeleteW(target_of(account).c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND)
      return std::unexpected(last_error_text());
    return {};
  }
  bool answers(std::string_view account, std::chrono::milliseconds) const override {
    // Tests for an error, not for a secret: a store without an entry for the account still
    // answers.
    return read(account).has_value();
  }
};

}  // namespace

const SessionCipher& system_session_cipher() {
  // Built on first use and kept until the program exits, so the raw pointers in TokenStoreBackends
  // stay valid.
  static const DpapiSessionCipher cipher;
  return cipher;
}

const CredentialStore& system_credential_store() {
  static const WindowsCredentialStore store;
  return store;
}

namespace session_file {

std::expected<std::optional<std::string>, ReadError> read_all(const std::filesystem::path& path) {
  // Other readers may open the file meanwhile, but it cannot be written, replaced or deleted until
  // this handle is closed.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // A missing folder means the same as a missing file: nothing was saved yet.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return std::optional<std::string>{};
    return std::unexpected(ReadError{ReadFailure::Other, last_error_text(e)});
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) {
    // The text is taken before CloseHandle, which may change the last error.
    std::string t = last_error_text();
    CloseHandle(h);
    return std::unexpected(ReadError{ReadFailure::Other, t});
  }
  // Checked before the buffer is allocated; it also guarantees that the DWORD cast for ReadFile
  // below loses nothing.
  if (static_cast<unsigned long long>(size.QuadPart) >= (1ull << 32)) {
    CloseHandle(h);
    return std::unexpected(ReadError{ReadFailure::TooLarge, {}});
  }
  std::string out(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  // An empty file skips the read and yields a present but empty string, which stays distinct from
  // the empty optional of a missing file.
  BOOL ok = out.empty() || ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
  std::string t = ok ? std::string() : last_error_text();
  CloseHandle(h);
  if (!ok) return std::unexpected(ReadError{ReadFailure::Other, t});
  // Drops the zero filling if fewer bytes arrived than the size promised.
  out.resize(got);
  return std::optional<std::string>(std::move(out));
}

std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  // Folders that already exist are not an error, so every save can call this.
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<void, std::string> write_new_synced(const std::filesystem::path& path, std::string_view bytes) {
  // CREATE_NEW fails if the name is taken, so an existing file is never overwritten; share mode 0
  // keeps others out while it is written.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  DWORD written = 0;
  // A short write counts as failure. The flush comes before success is reported, so the later
  // rename cannot expose a file whose data is not yet on disk.
  BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && FlushFileBuffers(h);
  std::string t = ok ? std::string() : last_error_text();
  CloseHandle(h);
  if (!ok) {
    // Works only after CloseHandle, since the handle was opened without delete sharing.
    DeleteFileW(path.c_str());
    return std::unexpected(t);
  }
  return {};
}

std::expected<void, std::string> replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without the replace flag every save after the first would fail; write-through makes the call
  // wait until the move is on disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return std::unexpected(last_error_text());
  return {};
}

std::expected<void, std::string> remove_if_present(const std::filesystem::path& path) {
  if (DeleteFileW(path.c_str())) return {};
  DWORD e = GetLastError();
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return {};
  return std::unexpected(last_error_text(e));
}

void remove_quietly(const std::filesystem::path& path) {
  // The result is ignored because the caller is already reporting an earlier error.
  DeleteFileW(path.c_str());
}

}  // namespace session_file
}  // namespace qov
#endif
