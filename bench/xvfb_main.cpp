// The main of the benchmarks that draw: under $DISPLAY, or on a private Xvfb started when none is set.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "ui/xvfb.hpp"

int main(int argc, char** argv) {
  std::optional<qov::test::Xvfb> xvfb;
  if (std::getenv("DISPLAY") == nullptr) {
    std::string why;
    auto started = qov::test::Xvfb::start(why);
    if (!started) {
      std::fprintf(stderr, "no DISPLAY and no Xvfb: %s\n", why.c_str());
      return 1;
    }
    xvfb.emplace(std::move(*started));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
