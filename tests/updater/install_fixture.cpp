/*
 * Builds a program folder, runs run_update against it and records what is left there. Construction
 * puts an old client in place, offer() writes a signed package outside that folder and scripts the
 * dialog to choose it, and run() passes the fixture's scripted parts to the updater. Set faults
 * and overrides before run().
 */
#include "updater/install_fixture.hpp"

namespace qovupd::testing {

// The operation appears as its enum number: a failed rename to qov-zura gives "сбой 3 qov-zura".
std::string ScriptedFileSystem::injected_text(Op op, const std::string& target) {
  return "сбой " + std::to_string(static_cast<int>(op)) + " " + target;
}

FolderSnapshot snapshot(const std::filesystem::path& dir) {
  FolderSnapshot out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string name = entry.path().filename().string();
    // Links go first because is_directory() follows them, and a link to a folder would be listed
    // as a folder.
    if (entry.is_symlink()) {
      out[name + "@"] = {std::filesystem::read_symlink(entry.path()).string(), 0};
    } else if (entry.is_directory()) {
      out[name + "/"] = {"", st.st_mode & 07777};
    } else {
      out[name] = {read_file(entry.path()), st.st_mode & 07777};
    }
  }
  return out;
}

InstallFixture::InstallFixture() : own_executable(dir_.path() / "qov-update") {
  write_file(e(), kOldClient);
  std::filesystem::permissions(e(), static_cast<std::filesystem::perms>(0751));
}

void InstallFixture::offer(const Version& v, const SigningKey& key) {
  const auto path = outside_.path() / ("client-" + version_text(v) + ".qovupdate");
  write_file(path, build_package(v, new_client, key));
  dialogs.chosen = path;
}

RunOutcome InstallFixture::run() {
  UpdateEnvironment env{
      .fs = fs,
      .locker = locker_override ? *locker_override : *locker,
      .dialogs = dialogs,
      .read_package = read_package,
      .own_executable = own_executable,
      .new_uuid =
          [this] {
            // Repeated calls get the same uuid; the list shows how many were requested.
            uuids_used.push_back(uuid);
            return uuid;
          },
      .public_key = test_key().public_key,
      .executable_kind = ExecutableKind::elf,
      .files = {"qov-zura", "qov-zura.bak", "qov-zura.version", "qov-zura.update.lock"},
  };
  return run_update(env);
}

}  // namespace qovupd::testing
