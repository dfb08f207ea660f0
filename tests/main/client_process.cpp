/*
 * Starts a program with posix_spawn, sends its output to two files and follows it by pid until it
 * is reaped. wait() is where the exit status is normally collected; once stored in status_, it is
 * what wait(), running(), kill() and the destructor consult before touching the pid. run_client
 * strings the steps together for a single run: spawn, wait, kill on timeout, then read the files.
 */
#include "main/client_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "support/temp_dir.hpp"

extern char** environ;

namespace qov::test {

namespace {

// Inherited entries named in set or unset are dropped first, then the set ones are appended, so a
// replaced variable does not occur twice. A name in both lists ends up set.
std::vector<std::string> child_environment(const ProcessEnv& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool drop = env.set.contains(name);
    for (const auto& u : env.unset) drop = drop || u == name;
    if (!drop) out.push_back(std::move(entry));
  }
  for (const auto& [k, v] : env.set) out.push_back(k + "=" + v);
  return out;
}

// Exit code 3 gives 3 and death by SIGKILL gives -9, so signals cannot be confused with exit
// codes, which are not negative.
int decode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1000;
}

}  // namespace

ClientProcess::ClientProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                             const ProcessEnv& env, const std::filesystem::path& output_dir)
    : out_(output_dir / "stdout.txt"), err_(output_dir / "stderr.txt") {
  std::vector<std::string> argv_s = {program.string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into argv_s, which must not change until the spawn is done.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = child_environment(env);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // On failure pid_ stays -1, which is what started() and the guards in the other methods test.
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

ClientProcess::~ClientProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
}

std::optional<int> ClientProcess::wait(std::chrono::milliseconds timeout) {
  // A reaped child cannot be waited for again, so later calls return the stored status.
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = decode(st);
      return status_;
    }
    // Checked after waitpid, so a zero timeout still polls once; running() relies on that.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool ClientProcess::running() {
  return pid_ > 0 && !wait(std::chrono::milliseconds(0));
}

void ClientProcess::kill(int signal) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

std::string ClientProcess::out() const {
  return std::filesystem::exists(out_) ? read_file(out_) : std::string();
}
std::string ClientProcess::err() const {
  return std::filesystem::exists(err_) ? read_file(err_) : std::string();
}

RunResult run_client(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const ProcessEnv& env, const std::filesystem::path& output_dir,
                     std::chrono::milliseconds timeout) {
  ClientProcess p(program, args, env, output_dir);
  RunResult r;
  if (!p.started()) return r;
  r.code = p.wait(timeout);
  // The second wait only reaps the child. Its result is not stored, so an empty code still means
  // the timeout passed.
  if (!r.code) {
    p.kill(SIGKILL);
    p.wait(std::chrono::seconds(5));
  }
  r.out = p.out();
  r.err = p.err();
  return r;
}

}  // namespace qov::test
