// Files: the pick check, the upload with its re-checks, downloads into the downloads folder through
// the checked download, and image previews.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "avatars/test_images.hpp"
#include "support/worker_harness.hpp"
#include "util/utf8.hpp"
#include "worker/attachment_file.hpp"
#include "worker/downloads.hpp"
#include "worker/files.hpp"
#include "worker/image_preview.hpp"
#include "worker/open_dialog_fixture.hpp"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace qov::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
// Uploads carry the account they were picked under; one stamped with another id, such as kOwn + 1,
// is refused.
constexpr std::int64_t kOwn = WorkerHarness::kUserId;

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file is closed before a caller inspects it. Existing content is replaced.
void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A file that can't be opened reads as an empty string, so a comparison with expected content
// fails rather than throws.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Encodes a uniform RGBA image in memory, every byte 0x80. The encoder hands its output to the
// callback, which appends it to the string passed as context; the last argument is the row stride,
// four bytes per pixel.
std::string png(int w, int h) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4, 0x80);
  std::string out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size);
      },
      &out, w, h, 4, pixels.data(), w * 4);
  return out;
}

// A valid small PNG whose header claims `side` x `side` pixels.
std::string png_claiming(std::uint32_t side) {
  // In a PNG the 8-byte signature, the 4-byte chunk length and the 4-byte chunk type come first,
  // so the width starts at offset 16 and the height at 20. Both are big-endian: 8193 is written as
  // 00 00 20 01.
  std::string bytes = png(1, 1);
  for (int i = 0; i < 4; ++i) {
    bytes[16 + i] = static_cast<char>((side >> (24 - 8 * i)) & 0xff);
    bytes[20 + i] = static_cast<char>((side >> (24 - 8 * i)) & 0xff);
  }
  return bytes;
}

// Covers both sides of the size limit and each kind of path that isn't a regular file. The texts
// are compared whole because they carry the file's name to the user.
TEST(AttachmentCheck, SizeLimitAndFileKinds) {
  TempDir dir{"qov-attach"};
  const fs::path exact = dir.path() / "exact.bin";
  const fs::path over = dir.path() / "over.bin";
  write_file(exact, "");
  // 25 * 1024 * 1024 is 26,214,400, the largest size accepted; the next file is one byte longer.
  // Resizing an empty file reaches these sizes without writing the content.
  fs::resize_file(exact, 26'214'400);
  write_file(over, "");
  fs::resize_file(over, 26'214'401);
  write_file(dir.path() / "empty.txt", "");
  fs::create_directory(dir.path() / "folder");
  write_file(dir.path() / "real.txt", "x");
  // The link's target is a regular file that would pass, so the refusal below proves that the link
  // itself is examined and not followed.
  fs::create_symlink(dir.path() / "real.txt", dir.path() / "link.txt");
  // Opening a FIFO for reading normally blocks until a writer appears, so a check that simply
  // opened it would hang the test.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);

  auto ok = inspect_attachment_file(exact);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->size, 26'214'400u);
  EXPECT_EQ(ok->name, "exact.bin");
  EXPECT_TRUE(ok->modified.has_value());

  struct Case {
    fs::path path;
    std::string text;
  };
  // The last two cases show that the name is judged before the file: "folder/" exists but has an
  // empty last component, and the other name holds bytes that are never valid UTF-8. Both get the
  // text about the name, not the one about the kind of file or its absence.
  const std::vector<Case> refused{
      {over, "over.bin: больше 25 МБ"},
      {dir.path() / "empty.txt", "empty.txt: пустой файл"},
      {dir.path() / "folder", "folder: нужен обычный файл"},
      {dir.path() / "link.txt", "link.txt: нужен обычный файл"},
      {dir.path() / "pipe", "pipe: нужен обычный файл"},
      {dir.path() / "missing.txt", "missing.txt: файл недоступен"},
      {dir.path() / "folder" / "", "Некорректное имя файла"},
      {fs::path("/tmp/\xff\xfe.txt"), "Некорректное имя файла"},
  };
  for (const Case& c : refused) EXPECT_EQ(inspect_attachment_file(c.path).error(), c.text) << c.path;
}

TEST(AttachmentCheck, Base64IsStandardAndPadded) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("hello"), "aGVsbG8=");
  // The bits 11111011 11111111 split into 62, 63 and 60, which are "+", "/" and "8". The first two
  // differ in the URL-safe alphabet, so this input tells the two alphabets apart.
  EXPECT_EQ(encode_base64("\xfb\xff"), "+/8=");
}

// Splits an upload into its two moments, picking and sending, so that a test can change the file,
// the session or the dialog in between.
struct Uploads : OpenDialog {
  // Goes through the real inspection, so the result holds the size and modification time as they
  // were at this moment; the upload later compares the file with them.
  AttachedFile pick(std::string name, std::string_view bytes) {
    const fs::path p = h.dir.path() / name;
    write_file(p, bytes);
    auto file = inspect_attachment_file(p);
    EXPECT_TRUE(file);
    return *file;
  }
  // Returns the error of the finished upload, or nullopt for success. A generation of 0 stands for
  // the fixture's current one. A missing event yields a text, since nullopt would make it look
  // like a success.
  std::optional<std::string> upload(const AttachedFile& file, std::uint64_t g = 0) {
    h.dispatch_only(cmd::UploadFiles{"chat5", g ? g : generation, kOwn, file, 41});
    auto done = events_of<ev::UploadFinished>(h.events());
    EXPECT_EQ(done.size(), 1u);
    if (done.empty()) return "no event";
    EXPECT_EQ(done[0].upload_id, 41u);
    return done[0].error;
  }
};

TEST_F(Uploads, UploadSendsTheFileAsBase64AndClearsTheTimers) {
  h.portal.script("im.v2.File.upload", ScriptedReply::result(R"({"messageId":200})"));
  const AttachedFile file = pick("отчёт.txt", "hello");
  EXPECT_EQ(upload(file), std::nullopt);
  auto sent = h.portal.requests_for("im.v2.File.upload");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form_value("dialogId"), "chat5");
  EXPECT_EQ(sent[0].form_value("fields[name]"), "отчёт.txt");
  EXPECT_EQ(sent[0].form_value("fields[content]"), "aGVsbG8=");
  // The field must be sent, though empty: form_value gives an optional, and a missing field would
  // not equal an empty string.
  EXPECT_EQ(sent[0].form_value("fields[message]"), "");
}

// Follows twenty uploads, one of them refused by the portal, to show that each gets its own result
// while the synchronisation they call for is put off until they stop.
TEST_F(Uploads, UploadsInARowBringOneSynchronisationAfterTheBatchEachWithItsOwnResult) {
  // Replies are used up in the order scripted, so the refusal at i == 7 belongs to upload id 8 and
  // to results[7].
  for (int i = 0; i < 20; ++i)
    h.portal.script("im.v2.File.upload",
                    i == 7 ? ScriptedReply::error("ACCESS_DENIED", "нет доступа", 403)
                           : ScriptedReply::result(fmt::format(R"({{"messageId":{}}})", 200 + i)));
  const AttachedFile file = pick("a.txt", "hello");
  std::vector<std::optional<std::string>> results;
  for (std::uint64_t id = 1; id <= 20; ++id) {
    h.dispatch(cmd::UploadFiles{"chat5", generation, kOwn, file, id});  // as the loop: command, then a round
    auto done = events_of<ev::UploadFinished>(h.events());
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].upload_id, id);
    results.push_back(done[0].error);
    // The batch takes 6000 ms in all, while 1500 ms more is enough to bring the synchronisation
    // below. One timed from the first upload would therefore already show among the requests
    // checked after the loop.
    h.advance(std::chrono::milliseconds(300));
  }
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].has_value(), i == 7) << i;
  EXPECT_EQ(h.portal.requests_for("im.v2.File.upload").size(), 20u);
  EXPECT_TRUE(h.portal.requests_for("im.recent.get").empty());
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.Message.list").empty());

  // From here only requests made after the batch are counted. The second round would reveal a
  // synchronisation that stayed due after it had run.
  h.portal.clear_requests();
  h.advance(std::chrono::milliseconds(1500));
  h.sync();
  h.sync();
  EXPECT_EQ(h.portal.requests_for("im.recent.get").size(), 1u);
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.tail").size(), 1u);
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.Message.list").size(), 1u) << "the window once";
}

// Changes each file after it was picked, in a way a weaker comparison would miss, and expects the
// refusal before anything is posted.
TEST_F(Uploads, FileChangedSincePickedIsRefusedUnread) {
  AttachedFile same_size = pick("a.txt", "hello");
  // Content and size stay the same, so only the modification time can give this change away.
  fs::last_write_time(same_size.path, *same_size.modified + std::chrono::seconds(10));
  AttachedFile grown = pick("b.txt", "hello");
  write_file(grown.path, "hello world");
  AttachedFile now_link = pick("c.txt", "hello");
  fs::remove(now_link.path);
  write_file(h.dir.path() / "other.txt", "hello");
  // The link leads to a file with the same five bytes; the path has to be refused for no longer
  // being a regular file.
  fs::create_symlink(h.dir.path() / "other.txt", now_link.path);
  AttachedFile now_fifo = pick("d.txt", "hello");
  fs::remove(now_fifo.path);
  // With no writer on the FIFO, a blocking open would stop the worker here instead of giving an
  // error.
  ASSERT_EQ(::mkfifo(now_fifo.path.c_str(), 0600), 0);

  for (const AttachedFile* f : {&same_size, &grown, &now_link, &now_fifo})
    EXPECT_EQ(upload(*f), "Файл изменился. Выберите его заново") << f->name;
  // A file that has vanished gets its own text, apart from one that is still there but different.
  AttachedFile gone = pick("e.txt", "hello");
  fs::remove(gone.path);
  EXPECT_EQ(upload(gone), "Файл недоступен");
  EXPECT_TRUE(h.portal.requests_for("im.v2.File.upload").empty());
}

// Tries the three conditions one at a time: the dialog's generation, the read-only flag and the
// account.
TEST_F(Uploads, StaleOrLockedUploadIsRefusedBeforeReading) {
  const AttachedFile file = pick("a.txt", "hello");
  EXPECT_EQ(upload(file, generation + 1), "Отправка недоступна");
  h.state().read_only = true;
  EXPECT_EQ(upload(file), "Отправка недоступна");
  // Cleared again so that the last refusal can come only from the foreign account id.
  h.state().read_only = false;
  h.dispatch_only(cmd::UploadFiles{"chat5", generation, kOwn + 1, file, 41});
  EXPECT_EQ(events_of<ev::UploadFinished>(h.events()).at(0).error, "Отправка недоступна");
  EXPECT_TRUE(h.portal.requests_for("im.v2.File.upload").empty());
}

// After a dropped connection or a 502 the portal may already have posted the file, so a repeat
// could post it twice. The upload is therefore tried once and the user is told to look at the chat
// first.
TEST_F(Uploads, UploadLostOnTheNetworkIsNotRepeatedAndSaysTheStatusIsUnknown) {
  h.portal.set_method_reply("im.v2.File.upload", ScriptedReply::dropped());
  const AttachedFile file = pick("a.txt", "hello");
  EXPECT_EQ(upload(file), "Статус неизвестен. Проверьте чат перед повтором");
  EXPECT_EQ(h.portal.requests_for("im.v2.File.upload").size(), 1u);
  h.portal.set_method_reply("im.v2.File.upload", ScriptedReply::text(502, "bad gateway"));
  EXPECT_EQ(upload(file), "Статус неизвестен. Проверьте чат перед повтором");
}

// A refused session differs from a failed upload: the worker's session is dropped too, not just
// the file.
TEST_F(Uploads, RefusedSessionAsksForSignInAndEndsTheSession) {
  h.refuse_session("im.v2.File.upload");
  const AttachedFile file = pick("a.txt", "hello");
  EXPECT_EQ(upload(file), "Требуется вход");
  EXPECT_FALSE(h.state().session.has_value());
}

TEST_F(Uploads, DialogSwitchWhileReadingIsNotUploaded) {
  const AttachedFile file = pick("a.txt", "hello");
  h.generation.bump();  // as if the switch came while the file was read: the arm's gate already passed
  // Called directly because the command's own check would refuse the old generation first. The
  // context still holds the value from before the bump, which is how the function notices the
  // switch.
  auto sent = upload_picked_file(h.state(), "chat5", file, UploadContext{"chat5", generation, kOwn});
  EXPECT_EQ(sent.error(), "Диалог изменился");
  EXPECT_TRUE(h.portal.requests_for("im.v2.File.upload").empty());
}

TEST(SafeFileName, NameTable) {
  // Everything up to the last slash or backslash goes, then characters such as ":", "?" and a tab
  // become underscores, and leading dots are removed. For "a/b:c?.txt" that leaves "b_c_.txt".
  // When nothing usable remains, as for "...", blanks or "dir/", the name is "file".
  const std::vector<std::pair<std::string, std::string>> cases{
      {"..\\..\\notes.txt", "notes.txt"},
      {"a/b:c?.txt", "b_c_.txt"},
      {"...hidden", "hidden"},
      {"...", "file"},
      {"   ", "file"},
      {"Отчёт (1).docx", "Отчёт (1).docx"},
      {"", "file"},
      {"dir/", "file"},
      {"a\tb", "a_b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safe_file_name(in), out) << in;
}

// Counts copies, not bytes: 140 copies of a Cyrillic letter are 280 bytes.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(SafeFileName, LongNamesAreCutToACharacterAndByteBudgetKeepingTheExtension) {
  // Two limits apply, 150 characters and 240 bytes, and the extension is counted in both. Latin
  // names meet the first: 146 + 4 = 150. Cyrillic letters take two bytes and meet the second: 118
  // * 2 + 4 = 240. The 40-letter ending is too long to count as an extension, so it is cut like
  // the rest of the name.
  const std::vector<std::pair<std::string, std::string>> cases{
      {repeat("a", 200), repeat("a", 150)},
      {repeat("a", 200) + ".pdf", repeat("a", 146) + ".pdf"},
      {repeat("ж", 200), repeat("ж", 120)},
      {repeat("я", 140) + ".pdf", repeat("я", 118) + ".pdf"},
      {"中" + repeat("я", 130), "中" + repeat("я", 118)},  // 239 bytes: the 240th is inside a letter
      {repeat("я", 120) + "." + repeat("б", 40), repeat("я", 120)},  // no extension that long is kept
      {repeat("я", 100) + ".pdf", repeat("я", 100) + ".pdf"},
  };
  for (const auto& [in, out] : cases) {
    const std::string safe = safe_file_name(in);
    EXPECT_EQ(safe, out) << in;
    // Checked apart from the exact text, because a cut in the middle of a letter would leave
    // invalid UTF-8.
    EXPECT_LE(safe.size(), kSafeNameMaxBytes);
    EXPECT_TRUE(utf8_valid(safe)) << in;
  }
}

// The shortened name fills all 240 bytes, and numbering adds to it. The prefix "11-" makes 243,
// still below the 255 bytes that common Linux file systems allow for a name.
TEST(SafeFileName, ALongCyrillicNameIsSavedAlsoWhenTakenManyTimes) {
  TempDir dir{"qov-names"};
  const std::string safe = safe_file_name(repeat("я", 140) + ".pdf");
  for (int i = 0; i < 12; ++i) {
    auto saved = save_download(dir.path(), safe, "x");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(saved->filename().string().ends_with(".pdf"));
  }
  // The first save takes the plain name and the next eleven take "1-" to "11-", so this file
  // exists only if every earlier name was kept.
  EXPECT_TRUE(fs::exists(dir.path() / ("11-" + safe)));
}

TEST(SaveDownload, AFileSavedIntoTheDownloadsFolderKeepsTheUsualMode) {
  TempDir dir{"qov-names"};
  // The mode depends on the process's umask, so it is fixed for the save and put back at once for
  // the other tests. With 022 an ordinary file gets 0666 less 022, which is 0644; a private
  // temporary file moved into place with mode 0600 would fail.
  const mode_t old = ::umask(022);
  auto saved = save_download(dir.path(), "отчёт.pdf", "x");
  ::umask(old);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(fs::status(*saved).permissions() & fs::perms::mask, fs::perms(0644));
}

// Walks down the order of choice by making one source unusable at a time.
TEST(DownloadsDir, OwnFolderThenHomeThenData) {
  MapEnv env;
  env.set("HOME", "/home/anna");
  // A value of blanks counts as unset, as does the empty HOME further down; otherwise files would
  // go to a folder named by spaces or to a relative path.
  env.set("QOV_DOWNLOAD_DIR", "   ");
  EXPECT_EQ(downloads_dir(env, "/data"), fs::path("/home/anna/Downloads"));
  env.set("QOV_DOWNLOAD_DIR", "/srv/загрузки");
  EXPECT_EQ(downloads_dir(env, "/data"), fs::path("/srv/загрузки"));
  env.unset("QOV_DOWNLOAD_DIR");
  env.set("HOME", "");
  EXPECT_EQ(downloads_dir(env, "/data"), fs::path("/data/downloads"));
}

TEST(ImagePreview, FitsInto480AndRefusesHugeHeadersUndecoded) {
  // The longer side becomes 480 and the other follows: 1000 * 480 / 4000 = 120. Small images are
  // enlarged by the same rule, 50 * 4.8 = 240. For 10000 x 1 the height would come to about 0.05,
  // so it is held at one pixel.
  EXPECT_EQ(fit_preview_size(4000, 1000), std::make_pair(480u, 120u));
  EXPECT_EQ(fit_preview_size(100, 50), std::make_pair(480u, 240u));
  EXPECT_EQ(fit_preview_size(10000, 1), std::make_pair(480u, 1u));
  auto wide = make_image_preview(png(4000, 1000));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->width, 480u);
  EXPECT_EQ(wide->height, 120u);
  EXPECT_EQ(wide->pixels.size(), 480u * 120u * 4u);
  // Each of these files stores a single pixel, so only the claimed size is large.
  EXPECT_FALSE(make_image_preview(png_claiming(100'000)));
  EXPECT_FALSE(make_image_preview(png_claiming(8193)));
  EXPECT_FALSE(make_image_preview("not an image"));
}

// The peak resident size `work` adds, in MiB, measured in a child process against a child that does
// nothing; -1 when `work` returns false or the child dies (a crash counts as a failure, not a figure).
long peak_extra_mib(const std::function<bool()>& work) {
  // Runs `f` in a forked child and returns that child's peak resident size. The child leaves
  // through _exit, so it neither runs the parent's exit handlers nor flushes its inherited buffers
  // a second time.
  auto peak_kib = [](const std::function<bool()>& f) -> long {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Fresh mappings for large blocks, so that heap the parent freed and kept does not hide them.
      mallopt(M_MMAP_THRESHOLD, 128 * 1024);
      ::_exit(f() ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    // A child killed by a signal fails WIFEXITED, and one whose `f` returned false has exit code
    // 1; both give -1. On Linux ru_maxrss is in KiB.
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
  };
  // The idle child already carries the pages inherited from the test program, so subtracting its
  // peak leaves what `work` added.
  const long base = peak_kib([] { return true; });
  const long used = peak_kib(work);
  if (base < 0 || used < 0) return -1;
  // Two runs can differ by a few pages, so a negative difference counts as zero. The division
  // rounds down: 1023 KiB is reported as 0 MiB.
  return std::max(0L, used - base) / 1024;
}

TEST(ImagePreview, huge_declared_images_cost_a_few_rows_not_the_whole_image) {
  struct Case {
    const char* what;
    PngForm form;
    bool decoded;  // false: over the pixel budget, refused from the header
  };
  // The budget lies between 8192 * 6144 = 50,331,648 pixels, which are decoded, and 8192 * 8192 =
  // 67,108,864, which are refused. Depth, alpha and interlacing vary because each changes how much
  // a decoder may want to hold.
  const Case cases[] = {
      {"8192 x 8192 grey", {8192, 8192, 0, 8, false}, false},
      {"8192 x 8192 grey, 16 bits", {8192, 8192, 0, 16, false}, false},
      {"8192 x 6144 grey", {8192, 6144, 0, 8, false}, true},
      {"8192 x 6144 grey, 16 bits", {8192, 6144, 0, 16, false}, true},
      {"8192 x 6144 grey + alpha, interlaced", {8192, 6144, 4, 8, true}, true},
  };
  for (const Case& c : cases) {
    // Tens of kilobytes of zlib that once became 200 MB to 1 GB of pixels, held twice.
    const std::string bytes = encode_png_rows(c.form, [&](std::uint32_t, std::uint8_t* row) {
      // Fills exactly one row: one sample per pixel for grey, two with alpha, and twice the bytes
      // at 16 bits. A row of 8192 grey pixels at 16 bits takes 16,384 bytes.
      std::memset(row, 0x60,
                  std::size_t{c.form.width} * (c.form.color_type == 4 ? 2 : 1) * (c.form.depth / 8));
    });
    // Decoding and checking both happen in the child, so the memory is measured there and the
    // verdict comes back only as true or false. The expected height is 6144 * 480 / 8192 = 360,
    // and a uniform image keeps 0x60 when scaled.
    const long mib = peak_extra_mib([&] {
      auto preview = make_image_preview(bytes);
      if (!c.decoded) return !preview;
      return preview && preview->width == 480 && preview->height == 360 && preview->pixels[0] == 0x60;
    });
    EXPECT_GE(mib, 0) << c.what << ": wrong result or the decoder died";
    // At one byte per pixel 8192 x 6144 is exactly 48 MiB, so holding even the plainest accepted
    // image whole would reach the limit.
    EXPECT_LT(mib, 48) << c.what << " (" << bytes.size() << " bytes)";
  }
}

TEST(ImagePreview, crafted_jpeg_huffman_table_is_a_clean_failure) {
  const std::string crafted = crafted_huffman_jpeg();
  EXPECT_LT(crafted.size(), 2500u);
  // Tried in a child first, so that a crash is reported as -1 here instead of ending the whole
  // test program.
  EXPECT_EQ(peak_extra_mib([&] { return !make_image_preview(crafted); }) >= 0, true)
      << "the decoder accepted or crashed on the crafted table";
  EXPECT_FALSE(make_image_preview(crafted));
}

// Points the downloads folder into the harness's temporary directory and serves two files from the
// portal. A test first calls link_to to script where the portal says the file lies, then saves it
// or runs a queued preview.
struct Downloads : OpenDialog {
  void SetUp() override {
    OpenDialog::SetUp();
    // The folder is not created here, so the first save has to create it.
    folder = h.dir.path() / "Загрузки";
    ::setenv("QOV_DOWNLOAD_DIR", folder.c_str(), 1);
    h.portal.route("GET", "/files/report.pdf", [](const RecordedRequest&) {
      return ScriptedReply::text(200, "%PDF-1.4", "application/pdf");
    });
    h.portal.route("GET", "/files/wide.png", [](const RecordedRequest&) {
      return ScriptedReply::text(200, png(100, 50), "image/png");
    });
  }
  // The variable belongs to the whole process and would otherwise send later tests to a removed
  // directory.
  void TearDown() override { ::unsetenv("QOV_DOWNLOAD_DIR"); }
  // Scripts one reply, used up by one download; a test that downloads three times calls it three
  // times.
  void link_to(std::string url) {
    h.portal.script("im.v2.File.download",
                    ScriptedReply::result(nlohmann::json{{"downloadUrl", std::move(url)}}.dump()));
  }
  // The save runs beside the worker: its one result comes from there.
  ev::DownloadResult save(std::string name = "report.pdf") {
    h.dispatch_only(cmd::DownloadFile{name, 77, true});
    std::vector<ev::DownloadResult> results;
    // Uses real time, unlike the harness's own clock that tests move with advance, because the
    // save runs on its own. The limit is generous since it is reached only when no result comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (results.empty() && std::chrono::steady_clock::now() < deadline) {
      results = events_of<ev::DownloadResult>(h.events());
      if (results.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(results.size(), 1u);
    // The failure is already recorded above; an empty result lets the caller go on without reading
    // past the end of the vector.
    return results.empty() ? ev::DownloadResult{} : results[0];
  }
  fs::path folder;
};

TEST_F(Downloads, SameNameSavedThreeTimesIsNumbered) {
  for (int i = 0; i < 3; ++i) link_to(h.portal.base_url() + "/files/report.pdf");
  EXPECT_EQ(save().saved_path, (folder / "report.pdf").string());
  EXPECT_EQ(save().saved_path, (folder / "1-report.pdf").string());
  auto third = save();
  // Compares the whole event, so the echoed file id, the saved flag and the lack of an error are
  // checked along with the path.
  EXPECT_EQ(third, (ev::DownloadResult{(folder / "2-report.pdf").string(), std::nullopt, 77, true}));
  EXPECT_EQ(read_file(folder / "2-report.pdf"), "%PDF-1.4");
  EXPECT_EQ(h.portal.requests_for("im.v2.File.download")[0].form_value("fileId"), "77");
}

// Both names the save would try first are taken by symbolic links, and it must neither follow nor
// replace them.
TEST_F(Downloads, PlantedLinkAtTheTargetNameIsNotWrittenThrough) {
  fs::create_directories(folder);
  const fs::path victim = h.dir.path() / "victim.txt";
  write_file(victim, "keep me");
  fs::create_symlink(victim, folder / "report.pdf");
  // This link leads nowhere. A test for existence follows links and would call the name free, and
  // writing to it would then create the target.
  fs::create_symlink(h.dir.path() / "nowhere", folder / "1-report.pdf");
  link_to(h.portal.base_url() + "/files/report.pdf");
  EXPECT_EQ(save().saved_path, (folder / "2-report.pdf").string());
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_FALSE(fs::exists(h.dir.path() / "nowhere"));
}

TEST_F(Downloads, FailuresInSaveModeAreTextsAndInPreviewModeJustTheFileId) {
  h.portal.route("GET", "/files/gone",
                 [](const RecordedRequest&) { return ScriptedReply::text(404, "нет"); });
  link_to(h.portal.base_url() + "/files/gone");
  EXPECT_EQ(save().error, "HTTP 404 при скачивании");
  // The two links fail for different reasons: the first is https but on a foreign host, the second
  // is plain http.
  link_to("https://elsewhere.example/report.pdf");
  EXPECT_EQ(save().error, "сетевая ошибка: недоверенный хост");
  link_to("http://127.0.0.1:1/report.pdf");
  EXPECT_EQ(save().error, "сетевая ошибка: ссылка должна быть https");

  // In preview mode a failed transfer and a body that isn't an image end in the same event. The
  // PDF arrives with status 200 and fails only when decoded, and it must not end up in the
  // downloads folder.
  link_to(h.portal.base_url() + "/files/gone");
  h.dispatch_only(cmd::DownloadFile{"x.png", 78, false});
  EXPECT_TRUE(run_queued_preview(h.state()));
  link_to(h.portal.base_url() + "/files/report.pdf");
  h.dispatch_only(cmd::DownloadFile{"report.pdf", 79, false});
  EXPECT_TRUE(run_queued_preview(h.state()));
  EXPECT_EQ(event_names(h.events()), (Names{"ImagePreviewFailed", "ImagePreviewFailed"}));
  EXPECT_FALSE(fs::exists(folder / "report.pdf"));
}

TEST_F(Downloads, PreviewsAreQueuedAndMadeOneAtATimeInTheOrderAsked) {
  // The commands only join a queue. The links are scripted later, one before each run, so each
  // call of run_queued_preview can fetch just one image.
  for (std::int64_t id : {81, 82, 83}) h.dispatch_only(cmd::DownloadFile{"wide.png", id, false});
  EXPECT_TRUE(h.events().empty()) << "nothing is fetched or decoded while commands are taken";
  EXPECT_TRUE(h.portal.requests_for("im.v2.File.download").empty());
  for (std::int64_t id : {81, 82, 83}) {
    link_to(h.portal.base_url() + "/files/wide.png");
    ASSERT_TRUE(run_queued_preview(h.state()));
    auto ready = events_of<ev::ImagePreviewReady>(h.events());
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].file_id, id);
  }
  // False means the queue was empty, which is how a caller knows to stop.
  EXPECT_FALSE(run_queued_preview(h.state()));
}

// The open dialog's previews come first: those asked for in a dialog left since, or in a session
// ended since, are dropped unmade.
TEST_F(Downloads, PreviewsOfADialogLeftOrASessionEndedAreDroppedUnmade) {
  for (std::int64_t id : {81, 82}) h.dispatch_only(cmd::DownloadFile{"wide.png", id, false});
  // The bump makes the generation under which 81 and 82 were queued out of date; 84 is queued
  // after it and belongs to the new dialog.
  h.dispatch_only(cmd::EnterDialog{"chat9", h.generation.bump()});
  h.events();
  h.portal.clear_requests();
  h.dispatch_only(cmd::DownloadFile{"wide.png", 84, false});
  link_to(h.portal.base_url() + "/files/wide.png");
  // One call has to pass over both outdated entries and still make the preview for 84. Only one
  // link is scripted, so asking for a dropped image would use it up.
  ASSERT_TRUE(run_queued_preview(h.state()));
  auto events = h.events();
  EXPECT_EQ(event_names(events), (Names{"ImagePreviewReady"}));
  ASSERT_EQ(events_of<ev::ImagePreviewReady>(events).size(), 1u);
  EXPECT_EQ(events_of<ev::ImagePreviewReady>(events)[0].file_id, 84);
  EXPECT_FALSE(run_queued_preview(h.state()));
  EXPECT_EQ(h.portal.requests_for("im.v2.File.download").size(), 1u);

  h.dispatch_only(cmd::DownloadFile{"wide.png", 85, false});
  // Ending the session must empty the queue as well: the run finds nothing, posts nothing, and the
  // request count stays at one.
  h.dispatch_only(cmd::Logout{});
  h.events();
  EXPECT_FALSE(run_queued_preview(h.state()));
  EXPECT_TRUE(h.events().empty());
  EXPECT_EQ(h.portal.requests_for("im.v2.File.download").size(), 1u);
}

TEST_F(Downloads, PreviewOfASmallImageIsEnlargedToFit) {
  link_to(h.portal.base_url() + "/files/wide.png");
  h.dispatch_only(cmd::DownloadFile{"wide.png", 80, false});
  EXPECT_TRUE(run_queued_preview(h.state()));
  auto ready = events_of<ev::ImagePreviewReady>(h.events());
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].file_id, 80);
  // The 100 x 50 source is scaled by 4.8, and the buffer holds four bytes for each pixel of the
  // enlarged image, not of the source.
  EXPECT_EQ(ready[0].width, 480u);
  EXPECT_EQ(ready[0].height, 240u);
  EXPECT_EQ(ready[0].pixels.size(), 480u * 240u * 4u);
}

TEST_F(Downloads, UnwritableFolderGivesTheSystemsTextInRussian) {
  // A regular file stands where a parent folder is needed, so creating "sub" under it fails
  // whatever rights the test runs with.
  write_file(h.dir.path() / "plain", "x");
  ::setenv("QOV_DOWNLOAD_DIR", (h.dir.path() / "plain" / "sub").c_str(), 1);
  link_to(h.portal.base_url() + "/files/report.pdf");
  auto result = save();
  EXPECT_FALSE(result.saved);
  EXPECT_EQ(result.error, "это не папка");
}

// A file someone posted is saved whatever its size: the body goes to disk as it arrives, past the
// upload limit and the in-memory cap of previews alike.
TEST_F(Downloads, FileLargerThanTheUploadLimitIsSavedWhole) {
  // One MiB and one byte past the upload limit; the odd length also leaves a last piece that fills
  // no block.
  std::string body(kMaxAttachmentBytes + 1'048'577, '\0');
  // The low byte of i * 7 repeats every 256 bytes, so the second term shifts the pattern every
  // 4096. A block lost, repeated or written in the wrong place then shows up in the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + (i >> 12));
  h.portal.route("GET", "/files/big.bin", [&body](const RecordedRequest&) {
    return ScriptedReply::text(200, body, "application/octet-stream");
  });
  link_to(h.portal.base_url() + "/files/big.bin");
  auto saved = save("big.bin");
  ASSERT_TRUE(saved.saved) << saved.error.value_or("");
  EXPECT_EQ(fs::file_size(folder / "big.bin"), body.size());
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two bodies of many megabytes.
  EXPECT_TRUE(read_file(folder / "big.bin") == body);
}

// The transport's cause reaches the user, and nothing part-written is left behind.
TEST_F(Downloads, FailedTransfersKeepTheirCauseAndLeaveNoFile) {
  h.portal.route("GET", "/files/cut.pdf", [](const RecordedRequest&) {
    ScriptedReply r = ScriptedReply::text(200, std::string(300'000, 'p'), "application/pdf");
    // The body ends early after a successful status, so the failure comes when part of the file
    // may already be on disk.
    r.cut_body = true;
    return r;
  });
  h.portal.route("GET", "/files/drop.pdf", [](const RecordedRequest&) { return ScriptedReply::dropped(); });
  link_to(h.portal.base_url() + "/files/cut.pdf");
  auto cut = save("cut.pdf");
  ASSERT_TRUE(cut.error);
  EXPECT_TRUE(cut.error->starts_with("не удалось прочитать тело ответа: ")) << *cut.error;
  // Longer than the fixed prefix means that a cause follows it. The wording of the cause isn't
  // checked.
  EXPECT_GT(cut.error->size(), std::string("не удалось прочитать тело ответа: ").size()) << *cut.error;
  link_to(h.portal.base_url() + "/files/drop.pdf");
  auto dropped = save("drop.pdf");
  ASSERT_TRUE(dropped.error);
  EXPECT_TRUE(dropped.error->starts_with("сетевая ошибка: ")) << *dropped.error;
  EXPECT_GT(dropped.error->size(), std::string("сетевая ошибка: ").size()) << *dropped.error;
  // Either outcome is fine: the folder was never made, or it was made and holds not even a
  // temporary file.
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

TEST_F(Downloads, DownloadWithoutSessionAsksForSignIn) {
  // Even without a session the command has to post its one result, or save would wait until its
  // deadline.
  h.state().session.reset();
  EXPECT_EQ(save().error, "Требуется вход");
}

}  // namespace
}  // namespace qov::test
