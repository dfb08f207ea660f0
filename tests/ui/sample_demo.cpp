// Opens the sample screen; with --screenshot FILE it writes the first settled frame as PNG and exits.

#include <cstdio>
#include <string>

#include "ui/runtime.hpp"
#include "ui/sample_screen.hpp"

int main(int argc, char** argv) {
  using namespace qov;
  std::string shot;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--screenshot") shot = argv[i + 1];
  }
  test::SampleState state;
  ui::Program<test::SampleMsg> program;
  program.view = [&] { return test::sample_view(state); };
  program.update = [&](test::SampleMsg m) { return test::sample_update(state, std::move(m)); };
  auto rt = ui::Runtime<test::SampleMsg>::open(ui::WindowSettings{}, std::move(program));
  if (!rt) {
    std::fprintf(stderr, "%s\n", rt.error().c_str());
    return 1;
  }
  if (!shot.empty()) {
    auto img = (*rt)->window().screenshot();
    if (!img || !ui::write_png(shot, *img)) return 1;
    return 0;
  }
  (*rt)->run();
  return 0;
}
