/*
 * Carries one update from package choice to replaced executable, passing refusals upwards as texts
 * that run_update shows in a failure dialog. run_update reads and verifies the package, then
 * install works in the folder of the updater's own executable: it checks the version, asks, takes
 * the lock, checks again and stages the files. replace_executable renames the staged files over
 * the targets, so the order of its steps decides what a failed run leaves behind.
 */
#include "updater/installer.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "updater/text_utf8.hpp"

namespace qovupd {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}
std::unexpected<std::string> fail(std::string_view text) {
  return std::unexpected(std::string(text));
}

// The installed version, or a refusal when the offered one is older.
std::expected<Version, std::string> check_not_older(FileSystem& fs, const Version& offered,
                                                    const InstallTargets& t) {
  auto installed = installed_version(fs, t.version_record, t.backup);
  if (!installed) return installed;
  // An equal version passes: 0.25.0 can go over 0.25.0, while 0.24.9 is refused.
  if (offered < *installed) return fail(kDowngradeText);
  return installed;
}

// After a success the three files have been renamed away; after a failure some may remain. The
// results are ignored because the outcome is already known. The folder goes last since it has to
// be empty.
void remove_staging(FileSystem& fs, const StagingPaths& s) {
  (void)fs.remove_file(s.new_exe);
  (void)fs.remove_file(s.old_exe);
  (void)fs.remove_file(s.version);
  (void)fs.remove_empty_folder(s.folder);
}

// True when installed, false when the user declined.
std::expected<bool, std::string> install(UpdateEnvironment& env, const VerifiedPackage& package) {
  if (!env.own_executable) return fail(env.own_executable.error().text);
  const fs::path dir = env.own_executable->parent_path();
  if (dir.empty()) return fail(kNoProgramFolderText);

  // The order here is executable, version record, backup, which differs from the order in
  // ClientFiles.
  const InstallTargets targets{dir / env.files.executable, dir / env.files.version_record,
                               dir / env.files.backup};
  auto kind = env.fs.examine(targets.executable);
  if (!kind) return fail(kind.error().text);
  if (*kind != EntryKind::regular) return fail(not_regular_client_text(env.files.executable));

  const std::string new_version = version_text(package.version);
  // Checked before the question so that an older package is refused without asking.
  if (auto checked = check_not_older(env.fs, package.version, targets); !checked)
    return fail(checked.error());

  // Only an explicit Yes goes on; a box that could not be shown ends the run like a No.
  auto yes = env.dialogs.ask_yes_no(kConfirmCaption, confirmation_text(targets.executable, new_version));
  if (!yes || !*yes) return false;

  // Taken after the answer, so an open confirmation does not block another run.
  auto lock = env.locker.open_and_lock(dir / env.files.lock);
  if (!lock) {
    return fail(lock.error().stage == LockFailure::Stage::open ? lock.error().error.text
                                                               : update_lock_error(lock.error()));
  }
  // Another run may have installed while this one waited at its confirmation.
  auto installed = check_not_older(env.fs, package.version, targets);
  if (!installed) return fail(installed.error());

  // Staging inside the program folder keeps the later renames on one file system.
  const StagingPaths staging(dir / (".qov-update-" + env.new_uuid()));
  if (auto made = env.fs.create_folder(staging.folder); !made) return fail(made.error().text);
  auto replaced = replace_executable(env.fs, staging, package, new_version, targets, *installed);
  // Cleanup follows success and failure alike while the lock is still held; the lock is then freed
  // before run_update opens its closing dialog.
  remove_staging(env.fs, staging);
  lock->reset();
  if (!replaced) return fail(replaced.error());
  return true;
}

}  // namespace

ClientFiles native_client_files() {
#ifdef _WIN32
  return {"qov-zura.exe", "qov-zura.exe.bak", "qov-zura.version", "qov-zura.update.lock"};
#else
  return {"qov-zura", "qov-zura.bak", "qov-zura.version", "qov-zura.update.lock"};
#endif
}

std::string not_regular_client_text(std::string_view executable_name) {
  return "Не найден " + std::string(executable_name) + " рядом с обновлятором";
}

std::string confirmation_text(const fs::path& executable, std::string_view new_version) {
  const auto path = executable.u8string();
  return "Подпись проверена. Закройте Qov Zura. Заменить " + std::string(path.begin(), path.end()) +
         " версией " + std::string(new_version) + "?";
}

// A readable record gives its version, raised to the floor if lower: "0.25.1" stays 0.25.1 and
// "0.20.0" becomes 0.24.0. With neither record nor backup the floor is returned. A record that
// exists but cannot be read, decoded or parsed is an error.
std::expected<Version, std::string> installed_version(FileSystem& fs, const fs::path& version_path,
                                                      const fs::path& backup_path) {
  const Version floor = *parse_version(kFloorVersionText);
  auto text = fs.read_all(version_path);
  if (text) {
    if (!is_valid_utf8(*text)) return fail(kNotUtf8Text);
    auto v = parse_version(*text);
    if (!v) return v;
    return std::max(*v, floor);
  }
  if (!text.error().not_found) return fail(text.error().text);
  // A backup without a version record means the record was lost: do not guess the version.
  auto backup = fs.examine(backup_path);
  // The text reported is that of the missing record, since examining the backup succeeded.
  if (backup) return fail(text.error().text);
  if (!backup.error().not_found) return fail(backup.error().text);
  return floor;
}

std::string update_lock_error(const LockFailure&) {
  return std::string(kLockBusyText);
}

std::expected<void, std::string> replace_executable(FileSystem& fs, const StagingPaths& s,
                                                    const VerifiedPackage& package,
                                                    std::string_view new_version, const InstallTargets& t,
                                                    const Version& installed) {
  // Up to the first rename only staging files are written, so a failure there leaves the installed
  // files as they were.
  if (auto r = fs.write_new_synced(s.new_exe, package.payload()); !r) return fail(r.error().text);
  // The new executable must stay runnable: it takes over the permissions of the one it replaces.
  if (auto r = fs.copy_permissions(t.executable, s.new_exe); !r) return fail(r.error().text);
  if (auto r = fs.write_new_synced(s.version, as_bytes(new_version)); !r) return fail(r.error().text);
  if (auto r = fs.copy_file(t.executable, s.old_exe); !r) return fail(r.error().text);
  // The record moves before the executable; if a later rename fails, the code below puts the old
  // version back into it.
  if (auto r = fs.rename_replace(s.version, t.version_record); !r) return fail(r.error().text);

  SysResult<void> last = fs.rename_replace(s.old_exe, t.backup);
  // Skipped when the backup rename failed, so the executable is replaced only once its copy is in
  // place.
  if (last) last = fs.rename_replace(s.new_exe, t.executable);
  if (last) return {};

  const std::string installed_text = version_text(installed);
  // The staged version file was renamed away above, so its path is free again. If there was no
  // record before, installed is the floor and 0.24.0 gets written.
  if (auto r = fs.write_new_synced(s.version, as_bytes(installed_text)); !r) return fail(r.error().text);
  if (auto r = fs.rename_replace(s.version, t.version_record); !r) return fail(r.error().text);
  return fail(last.error().text);
}

RunOutcome run_update(UpdateEnvironment& env) {
  auto show_failure = [&](const std::string& text) {
    env.dialogs.show_error(kFailureCaption, text);
    return RunOutcome::failed;
  };
  auto chosen = env.dialogs.choose_package();
  if (!chosen) return show_failure(chosen.error());
  if (!*chosen) return RunOutcome::cancelled;

  auto bytes = env.read_package(**chosen);
  if (!bytes) return show_failure(bytes.error());
  auto package = verify_package(std::move(*bytes), env.public_key, env.executable_kind);
  if (!package) return show_failure(package.error());

  auto installed = install(env, *package);
  if (!installed) return show_failure(installed.error());
  if (!*installed) return RunOutcome::declined;
  env.dialogs.show_info(kSuccessCaption, kSuccessText);
  return RunOutcome::installed;
}

}  // namespace qovupd
