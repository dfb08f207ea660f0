#pragma once
// Platform code that needs no interface of its own: the package file, the own executable
// path, random UUIDs and the concrete backends of the three interfaces.

#include <filesystem>
#include <memory>
#include <string>

#include "updater/dialogs.hpp"
#include "updater/file_system.hpp"
#include "updater/package.hpp"
#include "updater/update_lock.hpp"

namespace qovupd {

// Reads at most kPackageReadLimit bytes; a folder or a symbolic link gives kChooseFileText.
std::expected<Bytes, std::string> read_package(const std::filesystem::path& path);

SysResult<std::filesystem::path> own_executable_path();

// 36-character lowercase hyphenated version-4 UUID from the system random source.
std::string random_uuid_v4();

std::unique_ptr<FileSystem> make_native_file_system();
std::unique_ptr<UpdateLocker> make_native_locker();
std::unique_ptr<Dialogs> make_native_dialogs();

}  // namespace qovupd
