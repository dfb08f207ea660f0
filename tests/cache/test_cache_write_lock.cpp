// Writes that read first must wait for a write lock another connection holds, like every other
// write, instead of failing at once with "database is locked".
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "cache/personal_folders.hpp"
#include "cache_fixture.hpp"

namespace qov {
namespace {

using namespace std::chrono_literals;
using testing_cache::CacheTest;
using testing_cache::make_chat;
using testing_cache::make_message;

// Another connection that takes the write lock, writes a row and keeps the lock for `hold`.
class WriteLockHolder {
 public:
  // Returns only once the thread has the lock or has failed to get it, so a test that then writes
  // is sure to meet the lock.
  WriteLockHolder(std::filesystem::path file, std::chrono::milliseconds hold)
      : thread_([this, file = std::move(file), hold] { run(file, hold); }) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return state_ != State::Starting; });
  }
  // Waits for the thread, so the row is committed and the lock released before the next holder
  // starts.
  ~WriteLockHolder() { thread_.join(); }
  // Read without the mutex: the state changes only once, and the constructor has already waited
  // for that change under the mutex.
  bool holds() const { return state_ == State::Holding; }
  const std::string& error() const { return error_; }

 private:
  enum class State { Starting, Holding, Failed };

  void run(const std::filesystem::path& file, std::chrono::milliseconds hold) {
    sqlite3* db = nullptr;
    // Uses plain SQLite calls on a connection of its own. BEGIN IMMEDIATE takes the write lock at
    // once, not at the first write.
    bool ok = sqlite3_open(file.string().c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT OR REPLACE INTO meta VALUES ('holder', 'x')", nullptr,
                           nullptr, nullptr) == SQLITE_OK;
    {
      std::lock_guard lock(mu_);
      if (!ok) error_ = sqlite3_errmsg(db);
      state_ = ok ? State::Holding : State::Failed;
    }
    cv_.notify_all();
    if (ok) {
      // Sleeps with the mutex free but the database lock held; the commit then lets the waiting
      // writer in.
      std::this_thread::sleep_for(hold);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Runs after a failure too, as SQLite wants a handle closed even when opening it failed.
    sqlite3_close(db);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::Starting;
  std::string error_;
  // Declared last, so the mutex, condition and state exist before the thread that uses them
  // starts.
  std::thread thread_;
};

class CacheWriteLock : public CacheTest {};

TEST_F(CacheWriteLock, ReadThenWriteCallsWaitForAnotherWriterInsteadOfFailingLocked) {
  // Gives each call something to read first: message 1 is already stored, and "old" is a chat for
  // pruning to remove.
  ASSERT_TRUE(upsert_messages(db(), std::vector<ChatMessage>{make_message("d", 1)}).has_value());
  ASSERT_TRUE(save_chats(db(), std::vector<Chat>{make_chat("old"), make_chat("kept")}).has_value());

  struct Case {
    const char* name;
    std::function<std::string()> call;  // empty when it succeeded, else the failure
  };
  const std::vector<Case> cases = {
      {"upsert_messages",
       [&] {
         auto r = upsert_messages(db(), std::vector<ChatMessage>{make_message("d", 1), make_message("d", 2)});
         return r ? std::string() : format_cache_error(r.error());
       }},
      {"prune_chats",
       [&] {
         auto r = prune_chats(db(), std::vector<Chat>{make_chat("kept")});
         return r ? std::string() : format_cache_error(r.error());
       }},
      {"edit_personal_folders",
       [&] {
         auto r =
             edit_personal_folders(db(), PersonalFolderCreate{"Работа"}, [] { return std::string("f1"); });
         return r ? std::string() : format_personal_folder_error(r.error());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the holder starts, so the measured time covers its whole 400 ms; the limit of
    // 350 leaves some slack.
    const auto start = std::chrono::steady_clock::now();
    WriteLockHolder holder(file_, 400ms);
    ASSERT_TRUE(holder.holds()) << holder.error();
    EXPECT_EQ(c.call(), "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 350ms) << "did not wait for the other writer";
  }
  // Waiting is not enough, the writes must also have landed: "old" is pruned, message 2 is added
  // and message 1 is not doubled.
  EXPECT_EQ(rows("SELECT dialog_id FROM chats ORDER BY dialog_id"), std::vector<std::string>{"kept"});
  EXPECT_EQ(rows("SELECT id FROM messages ORDER BY id"), (std::vector<std::string>{"1", "2"}));
  // One row after three holders, since each replaces the row with the same key.
  EXPECT_EQ(rows("SELECT value FROM meta WHERE key = 'holder'"), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace qov
