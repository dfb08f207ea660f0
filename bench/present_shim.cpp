// Preloaded into a program under measurement (LD_PRELOAD): when its first SDL_RenderPresent returns, the
// CLOCK_MONOTONIC time in nanoseconds goes to the file $QOV_BENCH_PRESENT_FILE. The client and the bare
// window are timed by this same record, so exec -> first present means the same for both.
// With $QOV_BENCH_PRESENT_LOG every present (SDL_RenderPresent, or SDL_UpdateWindowSurfaceRects for a
// part of the window) appends a line "<ns> <hash>" to that file; the hash (of the
// window's pixels) is computed only when $QOV_BENCH_PRESENT_HASH is 1, and is 0 otherwise.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long long now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

std::uint64_t hash_window(SDL_Window* window) {
  SDL_Surface* s = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
  if (s == nullptr || s->pixels == nullptr) return 0;
  std::uint64_t h = 1469598103934665603ull;
  const auto* base = static_cast<const unsigned char*>(s->pixels);
  const std::size_t row = static_cast<std::size_t>(s->w) * 4;
  for (int y = 0; y < s->h; ++y) {
    const unsigned char* p = base + static_cast<std::size_t>(y) * static_cast<std::size_t>(s->pitch);
    for (std::size_t i = 0; i + 8 <= row; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, p + i, 8);
      h = (h ^ v) * 1099511628211ull;
    }
  }
  return h;
}

void log_present(SDL_Window* window, long long ns) {
  static const char* path = std::getenv("QOV_BENCH_PRESENT_LOG");
  if (path == nullptr) return;
  static const bool hashing = [] {
    const char* h = std::getenv("QOV_BENCH_PRESENT_HASH");
    return h != nullptr && std::strcmp(h, "1") == 0;
  }();
  static const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[64];
  const int n = std::snprintf(line, sizeof(line), "%lld %llu\n", ns,
                              static_cast<unsigned long long>(hashing ? hash_window(window) : 0));
  if (n > 0) (void)!::write(fd, line, static_cast<std::size_t>(n));
}

}  // namespace

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
  using Present = void (*)(SDL_Renderer*);
  static const Present real = reinterpret_cast<Present>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
  if (real != nullptr) real(renderer);
  const long long ns = now_ns();
  log_present(SDL_RenderGetWindow(renderer), ns);
  static std::atomic<bool> recorded{false};
  if (recorded.exchange(true)) return;
  const char* path = std::getenv("QOV_BENCH_PRESENT_FILE");
  if (path == nullptr) return;
  // Written aside and renamed, so the reader never sees half a number.
  const std::string tmp = std::string(path) + ".tmp";
  if (std::FILE* f = std::fopen(tmp.c_str(), "wb")) {
    std::fprintf(f, "%lld\n", ns);
    std::fclose(f);
    std::rename(tmp.c_str(), path);
  }
}

extern "C" int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
  using Update = int (*)(SDL_Window*, const SDL_Rect*, int);
  static const Update real = reinterpret_cast<Update>(dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects"));
  const int result = real != nullptr ? real(window, rects, count) : -1;
  log_present(window, now_ns());
  return result;
}
