/*
 * Drives the attachment queue, file previews, downloads and the file check, reading the results
 * from the application state and from the recorded commands. A pick puts files into
 * app->attachments, a send turns the entries into cmd::UploadFiles commands one at a time, and an
 * ev::UploadFinished built from the last command moves the queue on. step() returns the work of a
 * pick as a task, so a test can switch dialogs or start another pick before it hands that task to
 * run_background. The last test calls inspect_attachment_file directly on real files in a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "actions_fixture.hpp"
#include "app/attachments.hpp"
#include "support/temp_dir.hpp"
#include "worker/attachment_file.hpp"

namespace qov {
namespace {

using testing::ActionsHarness;
namespace fs = std::filesystem;

// The base harness must come up signed in as user 7 with chat3 open, because the send tests expect
// both in the command without setting them.
struct AttachHarness : ActionsHarness {
  // `n` small files "f1.txt" … in the temp folder, handed to the next file dialog.
  std::vector<fs::path> files(int n, int from = 1) {
    std::vector<fs::path> out;
    // `from` shifts the numbers so that a second batch gets new names: files(5, 100) writes
    // f100.txt to f104.txt, which cannot clash with f1.txt to f18.txt.
    for (int i = from; i < from + n; ++i) {
      const fs::path p = dir / ("f" + std::to_string(i) + ".txt");
      // One byte is enough but also needed, since the file check refuses an empty file.
      test::write_file(p, "x");
      out.push_back(p);
    }
    return out;
  }
  // The assertion ends only this helper when it fails; the calling test is marked failed and runs
  // on with whatever the queue holds.
  void pick(std::vector<fs::path> paths) {
    picker->next = std::move(paths);
    ASSERT_TRUE(run_background(step(msg::Attachments{att_action::Pick{}})));
  }
  std::string status() const { return app->attachments.status.value_or(""); }
  std::size_t queued() const { return app->attachments.entries.size(); }
  // Send carries the queue counter its view has seen. Reading the counter at the moment of the
  // call gives an up-to-date view, so a test of a stale one must build the message itself.
  void send() { step(msg::Attachments{att_action::Send{app->attachments.counter}}); }
  // With nothing sent this returns a default command, so check the command count first or the
  // comparison is made against default values.
  cmd::UploadFiles last_upload() const {
    const auto ups = commands->of<cmd::UploadFiles>();
    return ups.empty() ? cmd::UploadFiles{} : ups.back();
  }
  // Repeats the ids of the command it answers, so the result can be matched to that one upload;
  // without an error text it reports success.
  ev::UploadFinished finished(const cmd::UploadFiles& u, std::optional<std::string> error = std::nullopt) {
    return ev::UploadFinished{u.dialog_id, u.generation, u.session_user_id, std::move(error), u.upload_id};
  }

  test::TempDir dir{"qov-attach"};
};

TEST(AttachmentPick, MoreThanTwentyFilesAreCutAtTwentyWithTheLimitText) {
  AttachHarness h;
  // The pick is not refused as a whole: 20 of the 25 files go in and 5 are left out.
  h.pick(h.files(25));
  EXPECT_EQ(h.picker->titles, std::vector<std::string>{"Прикрепить файлы"});
  EXPECT_EQ(h.queued(), 20u);
  EXPECT_EQ(h.status(), "До 20 файлов за раз");
  EXPECT_TRUE(h.app->attachments.picks_in_flight.empty());
}

TEST(AttachmentPick, EighteenQueuedTakeOnlyTwoMore) {
  AttachHarness h;
  h.pick(h.files(18));
  // 18 are queued, so of f100.txt to f104.txt only two fit, and the limit text appears although
  // part of the pick was taken.
  h.pick(h.files(5, 100));
  EXPECT_EQ(h.queued(), 20u);
  EXPECT_EQ(h.status(), "До 20 файлов за раз");
  h.step(msg::Attachments{att_action::Pick{}});
  EXPECT_TRUE(h.app->attachments.picks_in_flight.empty()) << "a full queue opens no dialog";
}

TEST(AttachmentPick, TheSameFileTwiceIsQueuedOnce) {
  AttachHarness h;
  const std::vector<fs::path> one = h.files(1);
  h.pick(one);
  h.pick(one);
  EXPECT_EQ(h.queued(), 1u);
  EXPECT_EQ(h.status(), "f1.txt уже в очереди");
}

// On Linux a backslash is part of a file name: "a\b.txt" beside the folder "a" is another file
// than "a/b.txt", and both may be queued.
TEST(AttachmentPick, BackslashInALinuxFileNameIsNoSeparator) {
  AttachHarness h;
  fs::create_directory(h.dir / "a");
  test::write_file(h.dir / "a" / "b.txt", "1");
  test::write_file(h.dir / "a\\b.txt", "2");
  h.pick({h.dir / "a" / "b.txt", h.dir / "a\\b.txt"});
  EXPECT_EQ(h.queued(), 2u);
  EXPECT_EQ(h.status(), "");
}

TEST(AttachmentPick, ReportOfAnEarlierSwitchIsDropped) {
  AttachHarness h;
  h.picker->next = h.files(2);
  // The task is held back until chat9 is open, so its files are reported for the dialog that was
  // open when the pick began.
  AppTask t = h.step(msg::Attachments{att_action::Pick{}});
  h.open_dialog("chat9");
  h.run_background(t);
  EXPECT_EQ(h.queued(), 0u);
}

TEST(AttachmentPick, ASecondDialogWaitsForTheFirstButADroppedFileIsTaken) {
  AttachHarness h;
  h.picker->next = h.files(1);
  // This task is not run yet, which keeps the first dialog in flight while the second one is asked
  // for.
  AppTask first = h.step(msg::Attachments{att_action::Pick{}});
  AppTask second = h.step(msg::Attachments{att_action::Pick{}});
  EXPECT_TRUE(second.empty()) << "one file dialog at a time";
  const std::filesystem::path dropped = h.files(1, 50)[0];
  // A path handed over directly needs no dialog, so the open one does not block it. It finishes
  // first, the dialog's file still joins it, and both picks leave picks_in_flight.
  h.run_background(start_attachment_pick(*h.app, dropped.string()));
  h.run_background(first);
  EXPECT_EQ(h.queued(), 2u);
  EXPECT_TRUE(h.app->attachments.picks_in_flight.empty());
}

TEST(AttachmentPick, ADroppedFileNeedsNoDialog) {
  AttachHarness h;
  const fs::path p = h.files(1)[0];
  h.run_background(start_attachment_pick(*h.app, p.string()));
  EXPECT_TRUE(h.picker->titles.empty());
  EXPECT_EQ(h.queued(), 1u);
}

TEST(AttachmentSend, UploadsOneAfterAnotherAndAFailedOneStaysForARetry) {
  AttachHarness h;
  h.pick(h.files(2));
  h.send();
  // Two files are queued but one command is out: the next upload starts when the result of the
  // running one comes in.
  ASSERT_EQ(h.commands->count<cmd::UploadFiles>(), 1u);
  const cmd::UploadFiles first = h.last_upload();
  EXPECT_EQ(first.file.name, "f1.txt");
  EXPECT_EQ(first.dialog_id, "chat3");
  EXPECT_EQ(first.session_user_id, 7);

  // The entry named here is f2.txt, which is still waiting its turn; even that one cannot be taken
  // out during the run.
  h.step(msg::Attachments{att_action::Remove{h.app->attachments.entries[1].entry_id}});
  EXPECT_EQ(h.queued(), 2u) << "nothing is removed while an upload runs";

  // A failure does not stop the run: f2.txt is sent next, and f1.txt stays in the queue with the
  // error text as its state.
  h.event(h.finished(first, "файл слишком велик для портала"));
  ASSERT_EQ(h.commands->count<cmd::UploadFiles>(), 2u);
  const cmd::UploadFiles second = h.last_upload();
  EXPECT_EQ(second.file.name, "f2.txt");
  h.event(h.finished(second));
  ASSERT_EQ(h.queued(), 1u);
  EXPECT_EQ(h.app->attachments.entries[0].state,
            AttachmentEntryState{attachment::Failed{"файл слишком велик для портала"}});
  EXPECT_EQ(h.info(), "") << "a failed entry is still queued";

  // A new send takes the failed entry up again, which makes the third command. The info line is
  // set once the queue has run empty.
  h.send();
  ASSERT_EQ(h.commands->count<cmd::UploadFiles>(), 3u);
  h.event(h.finished(h.last_upload()));
  EXPECT_EQ(h.queued(), 0u);
  EXPECT_EQ(h.info(), "Вложения отправлены");
}

TEST(AttachmentSend, LateResultAfterASwitchIsIgnored) {
  AttachHarness h;
  h.pick(h.files(1));
  h.send();
  const cmd::UploadFiles up = h.last_upload();
  h.open_dialog("chat9");
  EXPECT_EQ(h.queued(), 0u);
  h.open_dialog("chat3");
  // The result names chat3, which is open again, so the dialog id alone would let it through. It
  // still carries the generation and upload id of the run that the switch ended.
  h.event(h.finished(up));
  EXPECT_EQ(h.info(), "");
}

TEST(AttachmentSend, AStaleViewOrARefusedHandOverSendsNothing) {
  AttachHarness h;
  h.pick(h.files(2));
  const std::uint64_t seen = h.app->attachments.counter;
  // Removing an entry changes the counter, so the value kept in `seen` now belongs to a queue of
  // two files.
  h.step(msg::Attachments{att_action::Remove{h.app->attachments.entries[1].entry_id}});
  h.step(msg::Attachments{att_action::Send{seen}});
  EXPECT_EQ(h.commands->count<cmd::UploadFiles>(), 0u) << "the view showed an older queue";

  // When the command cannot be handed over, the entry must be Pending afterwards, not stuck as
  // uploading, so that it can be sent later.
  h.commands->fail = true;
  h.send();
  EXPECT_EQ(h.status(), "Отправка недоступна");
  EXPECT_EQ(h.app->attachments.entries[0].state, AttachmentEntryState{attachment::Pending{}});
}

TEST(FilePreviews, ABufferOfTheWrongSizeMarksThePreviewFailed) {
  AttachHarness h;
  // A picture of 2 x 2 pixels at 4 bytes each needs 16 bytes; this one has 15.
  h.event(ev::ImagePreviewReady{std::vector<std::uint8_t>(2 * 2 * 4 - 1), 40, 2, 2});
  EXPECT_TRUE(std::holds_alternative<preview::Failed>(h.app->file_states.at(40)));
  // A failed state is not final: a buffer of the right size for the same id replaces it.
  h.event(ev::ImagePreviewReady{std::vector<std::uint8_t>(2 * 2 * 4), 40, 2, 2});
  EXPECT_TRUE(std::holds_alternative<preview::Ready>(h.app->file_states.at(40)));
}

TEST(FilePreviews, AFailedPreviewIsAskedAgainOnceAndARequestedOneNot) {
  AttachHarness h;
  h.event(ev::ImagePreviewFailed{40});
  // The first request finds Failed, sends a download and sets Requested; the second finds
  // Requested and sends nothing.
  h.step(msg::RequestFile{"a.png", 40, false});
  h.step(msg::RequestFile{"a.png", 40, false});
  EXPECT_EQ(h.commands->count<cmd::DownloadFile>(), 1u);
  EXPECT_TRUE(std::holds_alternative<preview::Requested>(h.app->file_states.at(40)));
}

// The worker drops the previews of a dialog left before they were made: they are asked again when
// the dialog opens again, instead of showing "Загрузка изображения…" for ever.
TEST(FilePreviews, PreviewsNotMadeBeforeASwitchAreAskedAgainOnReturn) {
  AttachHarness h;
  h.step(msg::RequestFile{"a.png", 40, false});
  h.step(msg::RequestFile{"b.png", 41, false});
  h.event(ev::ImagePreviewReady{std::vector<std::uint8_t>(2 * 2 * 4), 41, 2, 2});
  h.open_dialog("chat9");
  // 40 was still waiting, so the switch removes its entry and lets it be requested again, while
  // the finished 41 is kept.
  EXPECT_FALSE(h.app->file_states.contains(40));
  EXPECT_TRUE(std::holds_alternative<preview::Ready>(h.app->file_states.at(41)));
  h.step(msg::RequestFile{"a.png", 40, false});
  // Three downloads in all: 40, 41, and 40 once more after the switch.
  EXPECT_EQ(h.commands->count<cmd::DownloadFile>(), 3u);
}

TEST(FileDownloads, SavedAndFailedDownloadsGoToTheirLines) {
  AttachHarness h;
  h.event(ev::DownloadResult{"/home/u/Загрузки/a.pdf", std::nullopt, 5, true});
  EXPECT_EQ(h.info(), "Файл сохранён: /home/u/Загрузки/a.pdf");
  EXPECT_EQ(h.error(), "");
  h.event(ev::DownloadResult{std::nullopt, "нет места", 5, false});
  EXPECT_EQ(h.error(), "Не удалось скачать файл: нет места");
  h.commands->fail = true;
  h.step(msg::RequestFile{"a.pdf", 5, true});
  EXPECT_EQ(h.error(), "Не удалось запросить файл");
}

TEST(AttachmentCheck, RefusesWhatIsNoSmallRegularFile) {
  test::TempDir dir("qov-check");
  test::write_file(dir / "empty.txt", "");
  test::write_file(dir / "ok.txt", "abc");
  fs::create_directory(dir / "folder");
  // The link points to a file that is accepted by itself, so the refusal shows that the link is
  // judged and not its target.
  fs::create_symlink(dir / "ok.txt", dir / "link.txt");
  {
    // The block closes the stream, which puts the bytes on disk before the size is read.
    std::ofstream big(dir / "big.bin", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(kMaxAttachmentBytes));
    big.put('x');  // one byte over the limit, sparse
  }
  {
    std::ofstream exact(dir / "exact.bin", std::ios::binary);
    // One byte written at offset limit - 1 makes the file exactly as long as the limit, which is
    // still accepted.
    exact.seekp(static_cast<std::streamoff>(kMaxAttachmentBytes - 1));
    exact.put('x');
  }
  struct Case {
    const char* name;
    const char* expected;  // nullptr: accepted
  };
  const Case cases[] = {
      {"ok.txt", nullptr},
      {"exact.bin", nullptr},
      {"empty.txt", "empty.txt: пустой файл"},
      {"big.bin", "big.bin: больше 25 МБ"},
      {"folder", "folder: нужен обычный файл"},
      {"link.txt", "link.txt: нужен обычный файл"},
      {"missing.txt", "missing.txt: файл недоступен"},
  };
  for (const Case& c : cases) {
    auto r = inspect_attachment_file(dir / c.name);
    if (c.expected == nullptr) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(r->name, c.name);
      EXPECT_TRUE(r->modified);
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.expected);
    }
  }
  // The byte 0xff cannot occur in UTF-8. No such file exists either, yet the answer is about the
  // name and not about a file that cannot be reached.
  auto bad = inspect_attachment_file(dir / "\xff.txt");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Некорректное имя файла");
}

}  // namespace
}  // namespace qov
