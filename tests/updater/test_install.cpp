// Installation runs against a real program folder: outcomes, boxes, the lock, and what is on disk
// when any single step fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <system_error>

#include "updater/install_fixture.hpp"

namespace qovupd {
namespace {

using namespace qovupd::testing;
namespace fs = std::filesystem;

// Expected box texts for system errors are built from the errno value, so the tests do not depend
// on the C library's exact wording.
std::string sys_text(int e) {
  return std::generic_category().message(e);
}

// Uses lstat, so a link reports its own mode instead of its target's. The mask keeps the
// permission, set-id and sticky bits and drops the file type.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Matches by prefix and not by the fixture's uuid, so a folder left behind under a different uuid
// is found too. Only direct children of `d` are looked at.
bool has_staging_folder(const fs::path& d) {
  for (const auto& entry : fs::directory_iterator(d)) {
    if (entry.path().filename().string().starts_with(".qov-update-")) return true;
  }
  return false;
}

// Kind and title are the same for each failed run; only the text tells the reasons apart.
// Comparing whole boxes therefore checks all three.
Box failure(std::string text) {
  return {"error", "Обновление не установлено", std::move(text)};
}

TEST(UpdaterRunUpdate, InstallsPayloadKeepsBackupRecordsVersionAndLeavesNoStaging) {
  InstallFixture f;
  f.offer({1, 2, 3});
  EXPECT_EQ(f.run(), RunOutcome::installed);

  EXPECT_EQ(read_file(f.e()), std::string(f.new_client.begin(), f.new_client.end()));
  // 0751 is the mode the old client has, as the fault tests read back after a failed run. A file
  // created with ordinary defaults would hardly get it, so a match here means the mode was carried
  // over.
  EXPECT_EQ(mode_of(f.e()), 0751u) << "the new executable must keep the execute permission";
  EXPECT_EQ(read_file(f.b()), InstallFixture::kOldClient);
  EXPECT_EQ(mode_of(f.b()), 0751u);
  EXPECT_EQ(read_file(f.v()), "1.2.3");
  // The lock file outlives the run, empty. Its presence is no sign that an update is running; the
  // lock held on it is.
  ASSERT_TRUE(fs::exists(f.l()));
  EXPECT_EQ(fs::file_size(f.l()), 0u);
  EXPECT_FALSE(has_staging_folder(f.d()));

  // Comparing the whole list also fixes the order and rules out a third box. The question names
  // the full path that will be replaced and the version from the package.
  const std::vector<Box> want = {
      {"question", "Обновление Qov Zura",
       "Подпись проверена. Закройте Qov Zura. Заменить " + f.e().string() + " версией 1.2.3?"},
      {"info", "Qov Zura", "Обновление установлено. Можно запустить Qov Zura."},
  };
  EXPECT_EQ(f.dialogs.boxes, want);
  ASSERT_EQ(f.uuids_used.size(), 1u);
  // The staging folder is gone by now, so the recorded change is the only evidence that its name
  // was built from the run's uuid.
  EXPECT_TRUE(std::ranges::any_of(f.fs.changes, [&](const auto& c) {
    return c.first == Op::create_folder && c.second == f.d() / (".qov-update-" + f.uuid);
  }));
}

TEST(UpdaterRunUpdate, SecondUpdateRefreshesBackupAndSameVersionInstallsAgain) {
  InstallFixture f;
  f.offer({1, 2, 3});
  ASSERT_EQ(f.run(), RunOutcome::installed);
  // Copied now because `new_client` is overwritten below, and the second run has to turn exactly
  // this content into the backup.
  const std::string first(f.new_client.begin(), f.new_client.end());

  // Different content under the same version number, so the checks can tell the second client from
  // the first. An equal version passes because only an older one is refused.
  f.new_client = elf_payload(300, 0x77);
  f.offer({1, 2, 3});
  EXPECT_EQ(f.run(), RunOutcome::installed);
  EXPECT_EQ(read_file(f.b()), first);
  EXPECT_EQ(read_file(f.e()), std::string(f.new_client.begin(), f.new_client.end()));
  EXPECT_EQ(read_file(f.v()), "1.2.3");
}

TEST(UpdaterRunUpdate, FirstUpdateAcceptsTheBuiltInVersionAndRefusesOlder) {
  InstallFixture older;
  // With neither a record nor a backup, the installed version counts as 0.24.0. So 0.23.9 is
  // refused despite its higher patch number, while 0.24.0 below is equal and passes.
  older.offer({0, 23, 9});
  EXPECT_EQ(older.run(), RunOutcome::failed);
  // A single box: the version is compared before the user is asked, so a package that cannot be
  // installed never leads to a question.
  EXPECT_EQ(older.dialogs.boxes, std::vector{failure("Установка более старой версии запрещена")});

  InstallFixture same;
  same.offer({0, 24, 0});
  EXPECT_EQ(same.run(), RunOutcome::installed);
  EXPECT_EQ(read_file(same.v()), "0.24.0");
}

TEST(UpdaterRunUpdate, CancelOrNoEndsWithoutFurtherBoxesAndWithoutAnyFile) {
  InstallFixture cancelled;
  // Also compared with the two later fixtures' folders. That works because snapshots are keyed by
  // names inside the folder, and it needs each fixture to start with the same content.
  const auto before = snapshot(cancelled.d());
  EXPECT_EQ(cancelled.run(), RunOutcome::cancelled);
  EXPECT_TRUE(cancelled.dialogs.boxes.empty());
  EXPECT_EQ(snapshot(cancelled.d()), before);

  InstallFixture declined;
  declined.offer({1, 0, 0});
  declined.dialogs.answer_yes = false;
  EXPECT_EQ(declined.run(), RunOutcome::declined);
  ASSERT_EQ(declined.dialogs.boxes.size(), 1u);
  EXPECT_EQ(declined.dialogs.boxes[0].kind, "question");
  EXPECT_EQ(snapshot(declined.d()), before) << "the lock file must not exist before the confirmation";
  // An unchanged folder could still hide something created and removed again; an empty list of
  // changes rules that out.
  EXPECT_TRUE(declined.fs.changes.empty());

  // A confirmation box that cannot be shown is no Yes: no failure box follows, nothing is written.
  InstallFixture unshown;
  unshown.offer({1, 0, 0});
  unshown.dialogs.question_error = "окно не показано";
  EXPECT_EQ(unshown.run(), RunOutcome::declined);
  ASSERT_EQ(unshown.dialogs.boxes.size(), 1u);
  EXPECT_EQ(unshown.dialogs.boxes[0].kind, "question");
  EXPECT_EQ(snapshot(unshown.d()), before);
  EXPECT_TRUE(unshown.fs.changes.empty());
}

// Every refusal happens before anything is written beside the client: no lock file, no staging.
TEST(UpdaterRunUpdate, RefusedPackagesAndFoldersLeaveTheProgramFolderUntouched) {
  // `setup` runs on a fresh fixture for each row, and `text` gives the one failure text expected
  // afterwards. Most rows offer 9.0.0, far above 0.24.0, so that the version cannot be what causes
  // the refusal.
  struct Case {
    const char* name;
    std::function<void(InstallFixture&)> setup;
    std::function<std::string(InstallFixture&)> text;
  } cases[] = {
      {"foreign key",
       [](InstallFixture& f) {
         f.offer({9, 0, 0}, other_key());
       },
       [](InstallFixture&) { return std::string("Неверный пакет или подпись Qov Zura"); }},
      {"pe payload on linux",
       [](InstallFixture& f) {
         // Well formed as a PE file: 200 bytes leave room for the header at offset 64. It is
         // refused for being the wrong kind for this platform.
         f.new_client = pe_payload(200, 64);
         f.offer({9, 0, 0});
       },
       [](InstallFixture&) { return std::string("Неверный пакет или подпись Qov Zura"); }},
      {"chosen folder",
       [](InstallFixture& f) {
         f.offer({9, 0, 0});
         // The chosen path stays the same, but a folder now stands where the package was.
         fs::remove(*f.dialogs.chosen);
         fs::create_directory(*f.dialogs.chosen);
       },
       [](InstallFixture&) { return std::string("Выберите файл обновления"); }},
      {"downgrade",
       [](InstallFixture& f) {
         write_file(f.v(), "1.2.3");
         f.offer({1, 2, 2});
       },
       [](InstallFixture&) { return std::string("Установка более старой версии запрещена"); }},
      {"damaged version record",
       [](InstallFixture& f) {
         // Four parts do not parse. A damaged record has to stop the run; treating it as absent
         // would fall back to 0.24.0 and lose the protection against downgrades.
         write_file(f.v(), "1.2.3.4");
         f.offer({9, 0, 0});
       },
       [](InstallFixture&) { return std::string("Повреждена запись версии"); }},
      {"version record lost beside a backup",
       [](InstallFixture& f) {
         // A backup shows that an update was installed before, so the missing record is an error
         // here and not the sign of a first installation.
         write_file(f.b(), "backup");
         f.offer({9, 0, 0});
       },
       [](InstallFixture&) { return sys_text(ENOENT); }},
      {"client missing",
       [](InstallFixture& f) {
         fs::remove(f.e());
         f.offer({9, 0, 0});
       },
       [](InstallFixture&) { return sys_text(ENOENT); }},
      {"client is a folder",
       [](InstallFixture& f) {
         // Something exists under the client's name but is no regular file, which gives the
         // updater's own text instead of the system's "not found" of the row above.
         fs::remove(f.e());
         fs::create_directory(f.e());
         f.offer({9, 0, 0});
       },
       [](InstallFixture&) { return std::string("Не найден qov-zura рядом с обновлятором"); }},
      {"client is a link",
       [](InstallFixture& f) {
         // The link leads to the genuine client and is refused all the same: the check looks at
         // the entry itself, not at what it points to.
         fs::rename(f.e(), f.d() / "real-client");
         fs::create_symlink(f.d() / "real-client", f.e());
         f.offer({9, 0, 0});
       },
       [](InstallFixture&) { return std::string("Не найден qov-zura рядом с обновлятором"); }},
      {"own path without folder",
       [](InstallFixture& f) {
         // A bare file name has no parent part, so there is no folder in which to look for the
         // client.
         f.own_executable = fs::path("qov-update");
         f.offer({9, 0, 0});
       },
       [](InstallFixture&) { return std::string("Не найдена папка программы"); }},
      {"own path unknown",
       [](InstallFixture& f) {
         f.own_executable = std::unexpected(SysError{"путь неизвестен"});
         f.offer({9, 0, 0});
       },
       [](InstallFixture&) { return std::string("путь неизвестен"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    c.setup(f);
    // Taken after `setup`, which itself changes the folder in many rows; only what the run does
    // may count as a difference.
    const auto before = snapshot(f.d());
    EXPECT_EQ(f.run(), RunOutcome::failed);
    EXPECT_EQ(f.dialogs.boxes, std::vector{failure(c.text(f))});
    EXPECT_TRUE(f.fs.changes.empty());
    EXPECT_EQ(snapshot(f.d()), before);
  }
}

TEST(UpdaterRunUpdate, SecondRunWhileTheLockIsHeldChangesNothing) {
  InstallFixture f;
  write_file(f.v(), "1.0.0");
  write_file(f.b(), "older client");
  auto other = make_native_locker()->open_and_lock(f.l());
  ASSERT_TRUE(other.has_value());
  // Taken once the lock file exists, so that file is part of the state that must stay the same.
  const auto before = snapshot(f.d());

  f.offer({2, 0, 0});
  EXPECT_EQ(f.run(), RunOutcome::failed);
  // The question comes first: the lock is tried only after the user has agreed, so a busy lock
  // shows up as the second box.
  ASSERT_EQ(f.dialogs.boxes.size(), 2u);
  EXPECT_EQ(f.dialogs.boxes[1], failure("Другое обновление уже выполняется"));
  EXPECT_EQ(snapshot(f.d()), before);
  EXPECT_TRUE(f.fs.changes.empty());

  // Destroys the held lock inside the `expected` and so releases it. The next run reuses the
  // package already chosen, without another `offer`.
  other->reset();
  f.dialogs.boxes.clear();
  EXPECT_EQ(f.run(), RunOutcome::installed);
  // The run released its own lock: another one can take it at once.
  EXPECT_TRUE(make_native_locker()->open_and_lock(f.l()).has_value());
}

TEST(UpdaterRunUpdate, LockFileThatCannotBeOpenedGivesTheSystemText) {
  InstallFixture f;
  // A folder in place of the lock file makes opening it fail with EISDIR. That must not be
  // reported as another update running, which is a separate kind of lock failure.
  fs::create_directory(f.l());
  f.offer({2, 0, 0});
  EXPECT_EQ(f.run(), RunOutcome::failed);
  EXPECT_EQ(f.dialogs.boxes.back(), failure(sys_text(EISDIR)));
  EXPECT_TRUE(f.fs.changes.empty());
}

// Another run finished while this one waited at its confirmation box.
TEST(UpdaterRunUpdate, VersionIsCheckedAgainUnderTheLock) {
  // Takes the real lock and then writes 3.0.0 as the record, as if a rival run had finished just
  // before. The offered 2.0.0 passes the first check against 0.24.0 and must fail the second
  // against 3.0.0. With a single check before the question it would replace the newer version.
  class InstallsMeanwhile final : public UpdateLocker {
   public:
    explicit InstallsMeanwhile(fs::path v) : v_(std::move(v)) {}
    std::expected<std::unique_ptr<HeldLock>, LockFailure> open_and_lock(const fs::path& p) override {
      auto held = real_->open_and_lock(p);
      write_file(v_, "3.0.0");
      return held;
    }

   private:
    fs::path v_;
    std::unique_ptr<UpdateLocker> real_ = make_native_locker();
  };

  InstallFixture f;
  InstallsMeanwhile locker(f.v());
  f.locker_override = &locker;
  f.offer({2, 0, 0});
  EXPECT_EQ(f.run(), RunOutcome::failed);
  EXPECT_EQ(f.dialogs.boxes.back(), failure("Установка более старой версии запрещена"));
  EXPECT_EQ(read_file(f.e()), InstallFixture::kOldClient);
  EXPECT_FALSE(has_staging_folder(f.d()));
  // The lock was taken, yet no change is recorded: the second version check comes before the
  // staging folder is made.
  EXPECT_TRUE(f.fs.changes.empty());
}

TEST(UpdaterRunUpdate, PlantedLinkInPlaceOfTheStagingFolderIsNeverFollowed) {
  // Lies outside the program folder and is the target of both links. If it stays empty, nothing
  // was written through them.
  TempDir elsewhere;
  {
    InstallFixture f;
    // The link can be planted in advance because the fixture fixes the uuid. Creating a folder
    // does not follow a link at that name, so the run stops with EEXIST.
    fs::create_directory_symlink(elsewhere.path(), f.d() / (".qov-update-" + f.uuid));
    f.offer({2, 0, 0});
    EXPECT_EQ(f.run(), RunOutcome::failed);
    EXPECT_EQ(f.dialogs.boxes.back(), failure(sys_text(EEXIST)));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  }
  {
    // Swapped for a link right after it was made.
    InstallFixture f;
    const fs::path t = f.d() / (".qov-update-" + f.uuid);
    // Runs after a file system step has succeeded. The new folder is still empty at that moment,
    // so `remove` can delete it and a link can take its name before the next step opens it.
    f.fs.after = [&](Op op, const fs::path& p) {
      if (op == Op::create_folder && p == t) {
        fs::remove(t);
        fs::create_directory_symlink(elsewhere.path(), t);
      }
    };
    f.offer({2, 0, 0});
    EXPECT_EQ(f.run(), RunOutcome::failed);
    const std::string text = f.dialogs.boxes.back().text;
    // Opening a link as a folder without following it may report either error, depending on the
    // system, so both are accepted.
    EXPECT_TRUE(text == sys_text(ELOOP) || text == sys_text(ENOTDIR)) << text;
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_EQ(read_file(f.e()), InstallFixture::kOldClient);
    EXPECT_FALSE(fs::exists(f.v()));
  }
}

struct FaultCase {
  const char* step;
  std::vector<ScriptedFileSystem::Fault> faults;  // the last one gives the reported error
  // Tells how far the run got. `unchanged`: nothing beside the client was touched.
  // `version_rolled_back`: the record was replaced and put back. `backup_refreshed`: the backup
  // was replaced as well and stays so. `rollback_failed`: putting the record back failed too.
  enum { unchanged, version_rolled_back, backup_refreshed, rollback_failed } after;
};

// The first four rows fail while files are prepared in staging, the next three at the renames:
// record, then backup, then executable. The executable goes last, so a failure at any earlier
// point leaves the old client in place. A trailing 1 lets the first matching call pass and fails
// the second, which is the one made by the rollback.
const FaultCase kFaults[] = {
    {"write new executable", {{Op::write_new, "new.exe"}}, FaultCase::unchanged},
    {"keep execute permission", {{Op::copy_permissions, "new.exe"}}, FaultCase::unchanged},
    {"write version", {{Op::write_new, "version"}}, FaultCase::unchanged},
    {"copy current executable", {{Op::copy, "old.exe"}}, FaultCase::unchanged},
    {"rename version record", {{Op::rename, "qov-zura.version"}}, FaultCase::unchanged},
    {"rename backup", {{Op::rename, "qov-zura.bak"}}, FaultCase::version_rolled_back},
    {"rename executable", {{Op::rename, "qov-zura"}}, FaultCase::backup_refreshed},
    {"rollback write", {{Op::rename, "qov-zura"}, {Op::write_new, "version", 1}}, FaultCase::rollback_failed},
    {"rollback rename",
     {{Op::rename, "qov-zura"}, {Op::rename, "qov-zura.version", 1}},
     FaultCase::rollback_failed},
};

class UpdaterReplaceFault : public ::testing::TestWithParam<bool> {};

TEST_P(UpdaterReplaceFault, EachStepFailureLeavesTheClientRunnableAndTheRecordTruthful) {
  const bool first_update = GetParam();
  for (const auto& c : kFaults) {
    SCOPED_TRACE(c.step);
    InstallFixture f;
    if (!first_update) {
      write_file(f.v(), "1.0.0");
      write_file(f.b(), "older client");
    }
    // What the record must name after a rollback. On a first update no record existed before, so
    // rolling back leaves a new file saying 0.24.0 instead of removing it.
    const std::string installed = first_update ? "0.24.0" : "1.0.0";
    const auto before = snapshot(f.d());
    f.fs.faults = c.faults;
    f.offer({2, 0, 0});

    EXPECT_EQ(f.run(), RunOutcome::failed);
    // When the rollback fails as well, its error is the one shown, not that of the rename which
    // set it off.
    const auto& last = c.faults.back();
    ASSERT_EQ(f.dialogs.boxes.size(), 2u);
    EXPECT_EQ(f.dialogs.boxes[1], failure(ScriptedFileSystem::injected_text(last.op, last.target)));
    EXPECT_FALSE(has_staging_folder(f.d()));
    EXPECT_EQ(fs::file_size(f.l()), 0u);
    EXPECT_EQ(read_file(f.e()), InstallFixture::kOldClient) << "the executable is never replaced on failure";
    EXPECT_EQ(mode_of(f.e()), 0751u);

    switch (c.after) {
      case FaultCase::unchanged: {
        auto now = snapshot(f.d());
        // The lock file is created by the run and stays behind, so it is the one permitted
        // difference from `before`.
        now.erase("qov-zura.update.lock");
        EXPECT_EQ(now, before);
        break;
      }
      case FaultCase::version_rolled_back:
        EXPECT_EQ(read_file(f.v()), installed);
        if (first_update) {
          EXPECT_FALSE(fs::exists(f.b()));
        } else {
          EXPECT_EQ(read_file(f.b()), "older client");
        }
        break;
      case FaultCase::backup_refreshed:
        EXPECT_EQ(read_file(f.v()), installed);
        // By then the earlier backup is gone, and the backup holds the same content as the client
        // that was never replaced.
        EXPECT_EQ(read_file(f.b()), InstallFixture::kOldClient);
        break;
      case FaultCase::rollback_failed:
        // The rollback itself failed: the record still names the new version.
        EXPECT_EQ(read_file(f.v()), "2.0.0");
        EXPECT_EQ(read_file(f.b()), InstallFixture::kOldClient);
        break;
    }
  }
}

// The suffix becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(FirstAndLaterUpdate, UpdaterReplaceFault, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "first_update" : "later_update"; });

TEST(UpdaterRandomUuid, IsLowercaseVersionFourInTheHyphenatedForm) {
  // The third group starts with 4, the version; the fourth starts with 8, 9, a or b, whose top two
  // bits are the variant 10.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string a = random_uuid_v4();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, random_uuid_v4());
}

}  // namespace
}  // namespace qovupd
