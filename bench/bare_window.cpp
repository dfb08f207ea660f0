// The yardstick of the client's start: a bare SDL window of the client's size with the same software
// renderer, which writes the marker file (argv[1]) once its first frame is presented, then idles until
// killed.
#include <SDL.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1180, 760,
                                        SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (window == nullptr) return 1;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) return 1;
  SDL_SetRenderDrawColor(renderer, 30, 31, 34, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  if (std::FILE* f = std::fopen(argv[1], "wb")) {
    std::fputs("1", f);
    std::fclose(f);
  }
  SDL_Event e;
  while (SDL_WaitEvent(&e) != 0) {
    if (e.type == SDL_QUIT) break;
  }
  SDL_Quit();
  return 0;
}
