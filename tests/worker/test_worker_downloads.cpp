// "Скачать" beside the worker: sends go through while a large file trickles in, a second file may
// come meanwhile, a file gets its name only when complete, a killed or closed client leaves no
// file under that name and its part file goes at the next start, and write failures read in Russian.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/thread_names.hpp"
#include "support/worker_harness.hpp"
#include "worker/download_thread.hpp"
#include "worker/downloads.hpp"
#include "worker/file_io.hpp"
#include "worker/open_dialog_fixture.hpp"

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn so
// that the child process gets the same environment as the test.
extern char** environ;

namespace qov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 31'457'280 bytes. Sent in pieces of 256 KiB with 30 ms between them, that is 120 pieces and
// about 3.6 seconds.
constexpr std::size_t kBig = 30 * 1'048'576;

std::string big_body() {
  std::string body(kBig, '\0');
  // The product alone repeats every 256 bytes, so a lost or swapped block could go unnoticed. The
  // shifted term adds one for each 64 KiB: byte 0 is 0, byte 65'536 is 1.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 + (i >> 16));
  return body;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a comparison
// with the expected body simply fails.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Finds unfinished downloads by the prefix and suffix the worker itself uses. A folder that does
// not exist yet gives an empty list.
std::vector<fs::path> part_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // The overloads with an error code are used because download threads create, rename and delete
  // files here during the walk; an error ends the walk instead of throwing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(kPartFilePrefix) && name.ends_with(kPartFileSuffix)) out.push_back(it->path());
  }
  return out;
}

std::uintmax_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  // A part file can vanish between being listed and being measured. On failure file_size returns
  // the largest possible value, which would pass any "more than n bytes" check, so it is turned
  // into zero.
  return ec ? 0 : n;
}

// Polls in real time, not on the harness clock, since downloads run on threads of their own. The
// condition is tested before the deadline, so one that already holds succeeds at once; it is
// called repeatedly and may have side effects, as result_count does.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Adds to the open-dialog fixture a download folder of its own, a large slow file and a small
// quick one. Results arrive from another thread, so tests wait for them with eventually() and do
// not expect them right after the command.
struct SlowDownloads : OpenDialog {
  void SetUp() override {
    OpenDialog::SetUp();
    // Only the path is set here; the folder itself is not created.
    folder = h.dir.path() / "Загрузки";
    ::setenv("QOV_DOWNLOAD_DIR", folder.c_str(), 1);
    // About four seconds for the 30 MB: long enough for the worker's commands to come in between.
    h.portal.route("GET", "/files/big.bin", [this](const RecordedRequest&) {
      return ScriptedReply::text(200, body, "application/octet-stream").trickled(256 * 1024, 30ms);
    });
    h.portal.route("GET", "/files/small.txt", [](const RecordedRequest&) {
      return ScriptedReply::text(200, "маленький", "text/plain");
    });
  }
  // The environment belongs to the whole process, so the variable must not stay behind for other
  // tests.
  void TearDown() override { ::unsetenv("QOV_DOWNLOAD_DIR"); }
  // Sets the address the portal gives out for a download. It has to be called before the command
  // whose file it names.
  void link_to(const std::string& path) {
    h.portal.script(
        "im.v2.File.download",
        ScriptedReply::result(nlohmann::json{{"downloadUrl", h.portal.base_url() + path}}.dump()));
  }
  std::vector<ev::DownloadResult> results;
  // Reading the events empties the queue, so the results found are collected in the member across
  // calls, and events of other kinds are dropped. The count n covers the whole test: after one
  // result, the next wait asks for two.
  bool result_count(std::size_t n) {
    for (auto& r : events_of<ev::DownloadResult>(h.events())) results.push_back(std::move(r));
    return results.size() >= n;
  }
  bool requested(const std::string& path) const {
    for (const RecordedRequest& r : h.portal.requests())
      if (r.path == path) return true;
    return false;
  }
  // Quits while the portal holds the download of `path` with `reply`: how long the quit took.
  std::chrono::steady_clock::duration quit_during(const std::string& path, ScriptedReply reply) {
    // The reply is copied into the handler, which can be called again after this method has
    // returned.
    h.portal.route("GET", path, [reply](const RecordedRequest&) { return reply; });
    link_to(path);
    h.dispatch_only(cmd::DownloadFile{"held.bin", 601, true});
    // Both conditions are needed to quit in the middle of a transfer: the portal has the request,
    // and the worker has opened its part file. The file's size is not checked, since a silent
    // portal never sends a byte.
    EXPECT_TRUE(eventually([&] { return requested(path) && !part_files(folder).empty(); }));
    std::this_thread::sleep_for(200ms);  // the first bytes, if any, are written by now
    const auto quit_at = std::chrono::steady_clock::now();
    h.stop();
    return std::chrono::steady_clock::now() - quit_at;
  }
  std::string body = big_body();
  fs::path folder;
};

TEST_F(SlowDownloads, SendsGoThroughAndASecondFileArrivesWhileALargeOneTrickles) {
  link_to("/files/big.bin");
  h.dispatch_only(cmd::DownloadFile{"big.bin", 501, true});
  // Waits for the first bytes on disk, so that the message below is really sent during the
  // transfer.
  ASSERT_TRUE(eventually([&] {
    auto parts = part_files(folder);
    return !parts.empty() && size_or_zero(parts[0]) > 0;
  }));

  const SessionStamp stamp = h.stamp();
  h.portal.script("im.v2.Chat.Message.send", ScriptedReply::result(R"({"id":101})"));
  const auto sent_at = std::chrono::steady_clock::now();
  h.dispatch_only(
      cmd::SendMessage{std::nullopt, "chat5", "пока качается", "u-1", stamp.uuid, stamp.user_id, -1});
  // The large file needs over three seconds, so a send that had to wait for it would miss this
  // limit.
  EXPECT_LT(std::chrono::steady_clock::now() - sent_at, 2s);
  auto sends = h.portal.requests_for("im.v2.Chat.Message.send");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].form_value("fields[message]"), "пока качается");

  link_to("/files/small.txt");
  h.dispatch_only(cmd::DownloadFile{"small.txt", 502, true});
  ASSERT_TRUE(eventually([&] { return result_count(1); }));
  // The file requested second finishes first, which is possible only if the two transfers run side
  // by side.
  EXPECT_EQ(results[0], (ev::DownloadResult{(folder / "small.txt").string(), std::nullopt, 502, true}));
  EXPECT_FALSE(fs::exists(folder / "big.bin")) << "the large file has no name before it is complete";
  EXPECT_EQ(part_files(folder).size(), 1u);

  ASSERT_TRUE(eventually([&] { return result_count(2); }));
  EXPECT_EQ(results[1], (ev::DownloadResult{(folder / "big.bin").string(), std::nullopt, 501, true}));
  // Compared inside EXPECT_TRUE so that a mismatch does not print two 30 MB strings.
  EXPECT_TRUE(read_file(folder / "big.bin") == body);
  EXPECT_TRUE(part_files(folder).empty());
}

TEST_F(SlowDownloads, ClosingTheClientDuringADownloadLeavesNothingBehind) {
  link_to("/files/big.bin");
  h.dispatch_only(cmd::DownloadFile{"big.bin", 501, true});
  ASSERT_TRUE(eventually([&] {
    auto parts = part_files(folder);
    return !parts.empty() && size_or_zero(parts[0]) > 1'000'000;
  }));
  // Stopping has to clean up before it returns: the part file is checked on the very next line,
  // without waiting.
  h.stop();
  EXPECT_TRUE(part_files(folder).empty());
  // Had the transfer gone on, the whole body would be in by now.
  std::this_thread::sleep_for(5s);
  EXPECT_FALSE(fs::exists(folder / "big.bin"));
  EXPECT_TRUE(part_files(folder).empty());
  EXPECT_TRUE(events_of<ev::DownloadResult>(h.events()).empty());
}

// A transfer that moves a byte now and then, or none at all, never holds the quit: it is given up at
// once, no file gets the name, its .part file goes and no download thread outlives the client.
TEST_F(SlowDownloads, QuittingDuringATricklingDownloadIsQuickAndLeavesNoFileNoPartAndNoThread) {
  const auto took = quit_during(
      "/files/held.bin", ScriptedReply::text(200, "0123456789", "application/octet-stream").trickled(1, 4s));
  EXPECT_EQ(threads_left_named("qov-download"), 0u);
  EXPECT_LT(took, 2s) << "the quit waited for the trickle";
  EXPECT_FALSE(fs::exists(folder / "held.bin"));
  EXPECT_TRUE(part_files(folder).empty());
  EXPECT_TRUE(events_of<ev::DownloadResult>(h.events()).empty());
}

TEST_F(SlowDownloads, QuittingDuringASilentDownloadIsQuickAndLeavesNoFileNoPartAndNoThread) {
  // Here no data ever arrives to wake the reading side, so the quit has to interrupt the wait
  // itself.
  const auto took = quit_during("/files/held.bin", ScriptedReply::silence());
  EXPECT_EQ(threads_left_named("qov-download"), 0u);
  EXPECT_LT(took, 2s) << "the quit waited for the silent transfer";
  EXPECT_FALSE(fs::exists(folder / "held.bin"));
  EXPECT_TRUE(part_files(folder).empty());
  EXPECT_TRUE(events_of<ev::DownloadResult>(h.events()).empty());
}

TEST_F(SlowDownloads, KilledClientLeavesNoFileUnderTheNameAndItsPartGoesAtTheNextStart) {
  fs::create_directories(folder);
  const std::string url = h.portal.base_url() + "/files/big.bin";
  const std::string portal = h.portal.base_url();
  const std::string ca = h.portal.ca_file().string();
  const std::string where = folder.string();
  // The client to be killed runs as a separate program, because SIGKILL would otherwise end the
  // test too. The strings are locals that outlive the spawn, since the array holds only pointers
  // to them, and the list must end with a null pointer.
  std::vector<char*> args = {const_cast<char*>(QOV_DOWNLOAD_CHILD),
                             const_cast<char*>(url.c_str()),
                             const_cast<char*>(portal.c_str()),
                             const_cast<char*>(ca.c_str()),
                             const_cast<char*>(where.c_str()),
                             const_cast<char*>("big.bin"),
                             nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, QOV_DOWNLOAD_CHILD, nullptr, nullptr, args.data(), environ), 0);
  // Kept in a variable and asserted later, so that the child is killed and reaped even when the
  // wait runs out.
  const bool midway = eventually([&] {
    auto parts = part_files(folder);
    return !parts.empty() && size_or_zero(parts[0]) > 2'000'000;
  });
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(midway);
  // Confirms that the child died from the signal and had not finished by itself beforehand.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(fs::exists(folder / "big.bin"));
  const auto left = part_files(folder);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_LT(size_or_zero(left[0]), kBig);

  // A download of this client runs while the next start sweeps: only the dead one's part goes.
  link_to("/files/big.bin");
  h.dispatch_only(cmd::DownloadFile{"big.bin", 501, true});
  // One part file is the dead client's, the other belongs to the download just started.
  ASSERT_TRUE(eventually([&] { return part_files(folder).size() == 2; }));
  h.stop();
  h.script_user();
  h.start(h.tokens());
  // Stopping removes the part of its own download; the dead client's goes during the new start.
  // The check polls because the sweep need not be over when start returns.
  EXPECT_TRUE(eventually([&] { return part_files(folder).empty(); }, 10s));
  link_to("/files/big.bin");
  h.dispatch_only(cmd::DownloadFile{"big.bin", 503, true});
  ASSERT_TRUE(eventually([&] { return part_files(folder).size() == 1; }));
  // Calls the sweep directly during a transfer: it has to tell a part file in use from an
  // abandoned one, although both match the same name pattern.
  remove_abandoned_part_files(folder);
  EXPECT_EQ(part_files(folder).size(), 1u) << "a running download's part file stays";
  ASSERT_TRUE(eventually([&] { return result_count(1); }));
  // The first result is 503, because download 501 was given up at the stop and never reported.
  EXPECT_EQ(results[0], (ev::DownloadResult{(folder / "big.bin").string(), std::nullopt, 503, true}));
}

// Write failures read like every other file error: a full disk (a small file system of its own,
// where one can be mounted) and a file size limit.
TEST_F(SlowDownloads, WriteFailuresGiveTheirRussianTextAndLeaveNoFile) {
  link_to("/files/big.bin");
  {
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
    // the write fails with an error instead, which the worker can report.
    SCOPED_TRACE("file size limit");
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    // Only the soft limit is lowered, to 1 MiB; the hard limit stays, so the old value can be
    // restored without special rights.
    small.rlim_cur = 1'048'576;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    h.dispatch_only(cmd::DownloadFile{"big.bin", 501, true});
    // Stored and not asserted here, because a failing ASSERT returns at once and would leave the
    // limit in force for the whole process.
    const bool done = eventually([&] { return result_count(1); });
    ::setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_TRUE(done);
    EXPECT_EQ(results[0].error, "ошибка записи файла: файл слишком большой для этого диска");
    EXPECT_FALSE(results[0].saved);
    EXPECT_FALSE(fs::exists(folder / "big.bin"));
    EXPECT_TRUE(part_files(folder).empty());
  }
  {
    SCOPED_TRACE("full disk");
    const fs::path small_disk = h.dir.path() / "small-disk";
    fs::create_directories(small_disk);
    // Two megabytes hold only a small part of the body, so the disk fills during the transfer.
    // Without the right to mount, the test is skipped here, after the size limit has already been
    // checked.
    if (::mount("tmpfs", small_disk.c_str(), "tmpfs", 0, "size=2m") != 0)
      GTEST_SKIP() << "a small file system cannot be mounted here (needs root)";
    ::setenv("QOV_DOWNLOAD_DIR", small_disk.c_str(), 1);
    link_to("/files/big.bin");
    h.dispatch_only(cmd::DownloadFile{"big.bin", 504, true});
    // Two, because the result of the size-limit part is still counted.
    const bool done = eventually([&] { return result_count(2); });
    // The folder is examined before unmounting, as afterwards the path shows the empty directory
    // underneath and both checks would pass without proving anything.
    const bool named = fs::exists(small_disk / "big.bin");
    const bool parts_left = !part_files(small_disk).empty();
    ::umount2(small_disk.c_str(), MNT_DETACH);
    ASSERT_TRUE(done);
    EXPECT_EQ(results[1].error, "ошибка записи файла: нет места на диске");
    EXPECT_FALSE(named);
    EXPECT_FALSE(parts_left);
  }
}

}  // namespace
}  // namespace qov::test
