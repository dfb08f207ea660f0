/*
 * Declares the update run and the steps it is built from, with the outside world passed in rather
 * than reached for. The caller fills an UpdateEnvironment and hands it to run_update, which
 * reports a RunOutcome after showing any dialogs itself. Inside the run, StagingPaths names the
 * files being prepared and InstallTargets the files they replace.
 */
#pragma once
// Installation of a verified package beside the client: version rules, the lock, the staged
// replacement with its version-record rollback, and the whole run with its dialogs.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "updater/dialogs.hpp"
#include "updater/file_system.hpp"
#include "updater/package.hpp"
#include "updater/update_lock.hpp"
#include "updater/version.hpp"

namespace qovupd {

// Lower bound for the installed version, and the answer when no record or backup exists.
// installed_version dereferences its parse result unchecked, so the text must stay parseable.
inline constexpr std::string_view kFloorVersionText = "0.24.0";

inline constexpr std::string_view kConfirmCaption = "Обновление Qov Zura";
inline constexpr std::string_view kSuccessCaption = "Qov Zura";
inline constexpr std::string_view kSuccessText = "Обновление установлено. Можно запустить Qov Zura.";
inline constexpr std::string_view kFailureCaption = "Обновление не установлено";

inline constexpr std::string_view kNoProgramFolderText = "Не найдена папка программы";
inline constexpr std::string_view kDowngradeText = "Установка более старой версии запрещена";
inline constexpr std::string_view kLockBusyText = "Другое обновление уже выполняется";
inline constexpr std::string_view kNotUtf8Text = "Файл не является текстом в кодировке UTF-8";

// Names of the files beside the client.
struct ClientFiles {
  // Bare names, joined to the program folder by install. native_client_files fills them by
  // position, so reordering the fields means reordering its lists.
  std::string executable;
  std::string backup;
  std::string version_record;
  std::string lock;
};

ClientFiles native_client_files();

// "Не найден {executable} рядом с обновлятором".
std::string not_regular_client_text(std::string_view executable_name);

// "Подпись проверена. Закройте Qov Zura. Заменить {E} версией {N}?"
std::string confirmation_text(const std::filesystem::path& executable, std::string_view new_version);

std::expected<Version, std::string> installed_version(FileSystem& fs,
                                                      const std::filesystem::path& version_path,
                                                      const std::filesystem::path& backup_path);

std::string update_lock_error(const LockFailure& failure);

struct StagingPaths {
  std::filesystem::path folder;
  std::filesystem::path new_exe;
  std::filesystem::path old_exe;
  std::filesystem::path version;
  // The parameter is copied into folder, not moved, because the three later initialisers still
  // read it.
  explicit StagingPaths(std::filesystem::path t)
      : folder(t), new_exe(t / "new.exe"), old_exe(t / "old.exe"), version(t / "version") {}
};

struct InstallTargets {
  std::filesystem::path executable;
  std::filesystem::path version_record;
  std::filesystem::path backup;
};

// Expects the staging folder to exist and the caller to hold the update lock; the caller also
// removes what is left in staging.
std::expected<void, std::string> replace_executable(FileSystem& fs, const StagingPaths& staging,
                                                    const VerifiedPackage& package,
                                                    std::string_view new_version,
                                                    const InstallTargets& targets, const Version& installed);

// cancelled means no package was chosen, declined that the confirmation did not end in Yes;
// neither shows a failure dialog.
enum class RunOutcome { installed, failed, cancelled, declined };

// The three references are borrowed, so their objects must outlive the run. own_executable may
// hold an error, which surfaces only in install.
struct UpdateEnvironment {
  FileSystem& fs;
  UpdateLocker& locker;
  Dialogs& dialogs;
  std::function<std::expected<Bytes, std::string>(const std::filesystem::path&)> read_package;
  SysResult<std::filesystem::path> own_executable;
  std::function<std::string()> new_uuid;
  // Left empty, it makes verify_package refuse the package.
  std::optional<PublicKey> public_key;
  ExecutableKind executable_kind = kNativeExecutable;
  ClientFiles files = native_client_files();
};

RunOutcome run_update(UpdateEnvironment& env);

}  // namespace qovupd
