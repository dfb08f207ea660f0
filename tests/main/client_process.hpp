#pragma once
// Runs the built client as a child process: with its own arguments and environment changes, its
// output captured into files, and a deadline after which it is killed.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qov::test {

struct ProcessEnv {
  std::map<std::string, std::string> set;
  std::vector<std::string> unset;
};

class ClientProcess {
 public:
  // Starts `program` with `args`; stdout and stderr go to files in `output_dir`.
  ClientProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                const ProcessEnv& env, const std::filesystem::path& output_dir);
  ~ClientProcess();  // kills and reaps a child that still runs
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }
  // The exit code, -signal for a signal, none when the deadline passed first.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  bool running();
  void kill(int signal);
  std::string out() const;
  std::string err() const;

 private:
  int pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_, err_;
};

struct RunResult {
  std::optional<int> code;  // none: it did not end in time and was killed
  std::string out;
  std::string err;
};

RunResult run_client(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const ProcessEnv& env, const std::filesystem::path& output_dir,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace qov::test
