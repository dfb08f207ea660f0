#pragma once
// A program folder in a temp dir with a client executable, a package beside it, dialogs that
// answer from a script, and a file system that can fail or tamper at one chosen operation.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "updater/installer.hpp"
#include "updater/platform.hpp"
#include "updater/test_signing.hpp"

namespace qovupd::testing {

struct Box {
  std::string kind;  // "question", "info", "error"
  std::string caption;
  std::string text;
  bool operator==(const Box&) const = default;
  friend void PrintTo(const Box& b, std::ostream* os) {
    *os << b.kind << " [" << b.caption << "] " << b.text;
  }
};

class ScriptedDialogs final : public Dialogs {
 public:
  std::optional<std::filesystem::path> chosen;
  bool answer_yes = true;
  std::optional<std::string> question_error;  // the question box cannot be shown
  std::vector<Box> boxes;

  std::expected<std::optional<std::filesystem::path>, std::string> choose_package() override {
    return chosen;
  }
  std::expected<bool, std::string> ask_yes_no(std::string_view caption, std::string_view text) override {
    boxes.push_back({"question", std::string(caption), std::string(text)});
    if (question_error) return std::unexpected(*question_error);
    return answer_yes;
  }
  void show_info(std::string_view caption, std::string_view text) override {
    boxes.push_back({"info", std::string(caption), std::string(text)});
  }
  void show_error(std::string_view caption, std::string_view text) override {
    boxes.push_back({"error", std::string(caption), std::string(text)});
  }
};

enum class Op { write_new, copy, copy_permissions, rename, create_folder, remove_file, remove_folder };

// The real Linux file system, recording every operation that changes something, able to fail
// the n-th operation of one kind on one target name, and to run a hook after an operation.
class ScriptedFileSystem final : public FileSystem {
 public:
  struct Fault {
    Op op;
    std::string target;  // file name of the path written, copied to or renamed to
    int skip = 0;        // matching calls let through before the one that fails
  };
  std::vector<Fault> faults;
  std::function<void(Op, const std::filesystem::path&)> after;
  std::vector<std::pair<Op, std::filesystem::path>> changes;

  static std::string injected_text(Op op, const std::string& target);

  SysResult<EntryKind> examine(const std::filesystem::path& p) override { return real_->examine(p); }
  SysResult<std::string> read_all(const std::filesystem::path& p) override { return real_->read_all(p); }
  SysResult<void> write_new_synced(const std::filesystem::path& p, std::span<const std::uint8_t> b) override {
    return run(Op::write_new, p, [&] { return real_->write_new_synced(p, b); });
  }
  SysResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return run(Op::copy, to, [&] { return real_->copy_file(from, to); });
  }
  SysResult<void> copy_permissions(const std::filesystem::path& from,
                                   const std::filesystem::path& to) override {
    return run(Op::copy_permissions, to, [&] { return real_->copy_permissions(from, to); });
  }
  SysResult<void> rename_replace(const std::filesystem::path& from,
                                 const std::filesystem::path& to) override {
    return run(Op::rename, to, [&] { return real_->rename_replace(from, to); });
  }
  SysResult<void> create_folder(const std::filesystem::path& p) override {
    return run(Op::create_folder, p, [&] { return real_->create_folder(p); });
  }
  SysResult<void> remove_file(const std::filesystem::path& p) override {
    return run(Op::remove_file, p, [&] { return real_->remove_file(p); });
  }
  SysResult<void> remove_empty_folder(const std::filesystem::path& p) override {
    return run(Op::remove_folder, p, [&] { return real_->remove_empty_folder(p); });
  }

 private:
  template <class F>
  SysResult<void> run(Op op, const std::filesystem::path& target, F real_op) {
    changes.emplace_back(op, target);
    for (auto& f : faults) {
      if (f.op == op && f.target == target.filename().string() && f.skip-- == 0) {
        return std::unexpected(SysError{injected_text(op, f.target)});
      }
    }
    auto r = real_op();
    if (after) after(op, target);
    return r;
  }
  std::unique_ptr<FileSystem> real_ = make_native_file_system();
};

// Name -> (content, mode) of everything in a folder, sub-folders marked by a trailing '/'.
using FolderSnapshot = std::map<std::string, std::pair<std::string, unsigned>>;
FolderSnapshot snapshot(const std::filesystem::path& dir);

class InstallFixture {
  TempDir dir_;
  TempDir outside_;

 public:
  InstallFixture();

  // Writes a package signed with the test key and makes the dialog choose it.
  void offer(const Version& v, const SigningKey& key = test_key());
  RunOutcome run();

  std::filesystem::path e() const { return dir_.path() / "qov-zura"; }
  std::filesystem::path v() const { return dir_.path() / "qov-zura.version"; }
  std::filesystem::path b() const { return dir_.path() / "qov-zura.bak"; }
  std::filesystem::path l() const { return dir_.path() / "qov-zura.update.lock"; }
  const std::filesystem::path& d() const { return dir_.path(); }

  static constexpr std::string_view kOldClient =
      "\x7f"
      "ELF old client";
  Bytes new_client = elf_payload(200, 0x5A);

  ScriptedFileSystem fs;
  ScriptedDialogs dialogs;
  std::unique_ptr<UpdateLocker> locker = make_native_locker();
  UpdateLocker* locker_override = nullptr;
  SysResult<std::filesystem::path> own_executable;
  std::string uuid = "5d2f8a0e-3c1b-4e7a-9f60-1a2b3c4d5e6f";
  std::vector<std::string> uuids_used;
};

}  // namespace qovupd::testing
