// Preloaded into a program under measurement (LD_PRELOAD): when its first SDL_RenderPresent returns, the
// CLOCK_MONOTONIC time in nanoseconds goes to the file $QOV_BENCH_PRESENT_FILE. The client and the bare
// window are timed by this same record, so exec -> first present means the same for both.
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" void SDL_RenderPresent(void* renderer) {
  using Present = void (*)(void*);
  static const Present real = reinterpret_cast<Present>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
  if (real != nullptr) real(renderer);
  static std::atomic<bool> recorded{false};
  if (recorded.exchange(true)) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* path = std::getenv("QOV_BENCH_PRESENT_FILE");
  if (path == nullptr) return;
  // Written aside and renamed, so the reader never sees half a number.
  const std::string tmp = std::string(path) + ".tmp";
  if (std::FILE* f = std::fopen(tmp.c_str(), "wb")) {
    std::fprintf(f, "%lld\n", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
    std::fclose(f);
    std::rename(tmp.c_str(), path);
  }
}
