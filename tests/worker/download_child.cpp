// A client that only downloads one file and then waits to be killed: the test ends it mid-transfer
// with SIGKILL, as a crash or a kill would.
//   download_child URL PORTAL_URL CA_FILE FOLDER NAME
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "worker/download_thread.hpp"

namespace {

class NoSink final : public qov::WorkerEventSink {
 public:
  void post(qov::WorkerEvent) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("download_child URL PORTAL_URL CA_FILE FOLDER NAME\n", stderr);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  qov::FileDownloads downloads(qov::HttpAgentOptions{argv[3]}, std::make_shared<NoSink>());
  downloads.start(qov::FileSaveRequest{1, argv[1], argv[2], argv[4], argv[5]});
  for (;;) ::pause();
}
